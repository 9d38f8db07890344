/* The benchmark's user-space copy: what a program that reads each file whole and writes it whole
 * costs at the least. One thread; each file is read with read() into one buffer, its bytes are
 * touched once (summed, as any program that looks at its input must look at each byte), and it
 * is written with write() under the same name in the destination folder.
 *
 *   ucopy DEST SOURCE...    each SOURCE a file, or a folder whose regular files are copied
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static char *buffer;
static size_t capacity;
static uint64_t sum;

static int copy_file(const char *source, const char *dest) {
    const int in = open(source, O_RDONLY | O_CLOEXEC);
    struct stat info;
    if (in < 0 || fstat(in, &info) != 0) {
        perror(source);
        return 1;
    }
    const size_t size = (size_t)info.st_size;
    if (size > capacity) {
        free(buffer);
        capacity = size;
        buffer = malloc(capacity);
        if (!buffer) {
            perror("malloc");
            return 1;
        }
    }
    size_t got = 0;
    while (got < size) {
        const ssize_t n = read(in, buffer + got, size - got);
        if (n <= 0) {
            perror(source);
            return 1;
        }
        got += (size_t)n;
    }
    close(in);
    size_t i = 0;
    for (uint64_t word; i + sizeof word <= size; i += sizeof word) {
        memcpy(&word, buffer + i, sizeof word);
        sum += word;
    }
    for (; i < size; ++i)
        sum += (unsigned char)buffer[i];
    const int out = open(dest, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        perror(dest);
        return 1;
    }
    for (size_t put = 0; put < size;) {
        const ssize_t n = write(out, buffer + put, size - put);
        if (n <= 0) {
            perror(dest);
            return 1;
        }
        put += (size_t)n;
    }
    return close(out) != 0;
}

static int copy_into(const char *dest, const char *source) {
    struct stat info;
    if (stat(source, &info) != 0) {
        perror(source);
        return 1;
    }
    char target[4096];
    if (!S_ISDIR(info.st_mode)) {
        const char *slash = strrchr(source, '/');
        snprintf(target, sizeof target, "%s/%s", dest, slash ? slash + 1 : source);
        return copy_file(source, target);
    }
    DIR *dir = opendir(source);
    if (!dir) {
        perror(source);
        return 1;
    }
    int failed = 0;
    char from[4096];
    for (struct dirent *entry; !failed && (entry = readdir(dir));) {
        if (entry->d_type != DT_REG)
            continue;
        snprintf(from, sizeof from, "%s/%s", source, entry->d_name);
        snprintf(target, sizeof target, "%s/%s", dest, entry->d_name);
        failed = copy_file(from, target);
    }
    closedir(dir);
    return failed;
}

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: ucopy DEST SOURCE...\n");
        return 2;
    }
    if (mkdir(argv[1], 0755) != 0) {
        perror(argv[1]);
        return 1;
    }
    for (int i = 2; i < argc; ++i) {
        if (copy_into(argv[1], argv[i]))
            return 1;
    }
    printf("%llu\n", (unsigned long long)sum);
    return 0;
}

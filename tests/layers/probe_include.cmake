# Run by ctest: with the include path of a layer, its own header is found and a header of a
# layer it must not see is not, so that an include of it does not build.
#
#   cmake -DINCLUDES=dir|dir|... -DOWN=convert/world_file.h -DFORBIDDEN=app/frm_main.h
#         [-DCOMPILER=c++ -DPROBE=file.cpp] -P probe_include.cmake
#
# With COMPILER (GCC or Clang) a file that includes FORBIDDEN is compiled as well, and must fail
# because the file is not found, not for any other reason.

string(REPLACE "|" ";" dirs "${INCLUDES}")
set(own_found FALSE)
set(flags)
foreach(dir IN LISTS dirs)
    if(dir STREQUAL "")
        continue()
    endif()
    list(APPEND flags "-I${dir}")
    if(EXISTS "${dir}/${OWN}")
        set(own_found TRUE)
    endif()
    if(EXISTS "${dir}/${FORBIDDEN}")
        message(FATAL_ERROR "${FORBIDDEN} is reachable through ${dir}")
    endif()
endforeach()
if(NOT own_found)
    message(FATAL_ERROR "${OWN} is not reachable through the include path '${INCLUDES}'")
endif()

if(COMPILER)
    file(WRITE "${PROBE}" "#include \"${FORBIDDEN}\"\n")
    execute_process(COMMAND "${COMPILER}" -fsyntax-only -x c++ ${flags} "${PROBE}"
                    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(status EQUAL 0)
        message(FATAL_ERROR "An include of ${FORBIDDEN} built:\n${output}")
    endif()
    if(NOT output MATCHES "${FORBIDDEN}('|:)? (: )?(No such file|file not found)")
        message(FATAL_ERROR "An include of ${FORBIDDEN} failed, but not for want of the file:\n"
                            "${output}")
    endif()
endif()

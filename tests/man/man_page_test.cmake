# Runs PROGRAM --help and --version, and checks that the manual page PAGE names every option,
# every action and every exit status that the help lists.
# cmake -DPROGRAM=... -DPAGE=... -DVERSION_START=... -P man_page_test.cmake

execute_process(COMMAND ${PROGRAM} --version RESULT_VARIABLE status OUTPUT_VARIABLE version
                ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT version MATCHES "^${VERSION_START} ")
    message(FATAL_ERROR "${PROGRAM} --version: status ${status}, output '${version}' ${errors}")
endif()
execute_process(COMMAND ${PROGRAM} --help RESULT_VARIABLE status OUTPUT_VARIABLE help
                ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR help STREQUAL "")
    message(FATAL_ERROR "${PROGRAM} --help: status ${status} ${errors}")
endif()

file(READ ${PAGE} page)
# The page's text as a reader sees it: no font changes, plain hyphens and backslashes.
string(REGEX REPLACE "\\\\f[BIRP]" "" page "${page}")
string(REPLACE "\\-" "-" page "${page}")
string(REPLACE "\\e" "\\" page "${page}")

set(missing)
string(REGEX MATCHALL "--[a-z][a-z-]*" options "${help}")
list(REMOVE_DUPLICATES options)
foreach(option IN LISTS options)
    string(FIND "${page}" "${option}" at)
    if(at LESS 0)
        list(APPEND missing "option ${option}")
    endif()
endforeach()

string(FIND "${help}" "\nActions:\n" actions_at)
string(SUBSTRING "${help}" ${actions_at} -1 actions)
string(FIND "${actions}" "\n\n" end)
string(SUBSTRING "${actions}" 0 ${end} actions)
string(REGEX MATCHALL "\n  [a-z][a-z-]*" words "${actions}")
foreach(word IN LISTS words)
    string(STRIP "${word}" word)
    if(NOT page MATCHES "\n\\.BI? ${word}[ \n]")
        list(APPEND missing "action ${word}")
    endif()
endforeach()

# A semicolon would split the list below.
string(REPLACE "\n" " " flat "${help}")
string(REPLACE ";" ":" flat "${flat}")
string(REGEX MATCH "Exit status:.*" statuses "${flat}")
string(REGEX MATCHALL ": [0-9] " numbers "${statuses}")
foreach(number IN LISTS numbers)
    string(REGEX REPLACE "[: ]" "" number "${number}")
    if(NOT page MATCHES "\n\\.B ${number}\n")
        list(APPEND missing "exit status ${number}")
    endif()
endforeach()

if(missing)
    list(JOIN missing ", " missing)
    message(FATAL_ERROR "${PAGE} lacks what --help lists: ${missing}")
endif()

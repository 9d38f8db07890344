# Runs PROGRAM with an unknown option and with an unknown action: both programs refuse each with
# the same words and the exit status of a usage error.
# cmake -DPROGRAM=... -P usage_error_test.cmake

set(problems)
foreach(case IN ITEMS "--bogus|unknown option '--bogus'" "-hx|unknown option '-hx'"
                      "bogus|unknown action 'bogus'")
    string(REPLACE "|" ";" case "${case}")
    list(GET case 0 argument)
    list(GET case 1 expected)
    execute_process(COMMAND ${PROGRAM} ${argument} RESULT_VARIABLE status OUTPUT_VARIABLE output
                    ERROR_VARIABLE errors)
    string(FIND "${errors}" "${expected}" at)
    if(NOT status EQUAL 2 OR at LESS 0)
        list(APPEND problems "${argument}: status ${status}, standard error '${errors}'")
    endif()
endforeach()

if(problems)
    list(JOIN problems "\n" problems)
    message(FATAL_ERROR "${PROGRAM}:\n${problems}")
endif()

# Run at install time on Windows (from velmar.cmake's install(CODE)): copies the Qt runtime
# next to the installed programs with windeployqt. Expects VELMAR_WINDEPLOYQT, VELMAR_DEPLOY_DIR,
# VELMAR_DEPLOY_PROGRAMS (file names in VELMAR_DEPLOY_DIR) and VELMAR_DEPLOY_DEBUG (1 or 0).

if(VELMAR_DEPLOY_DEBUG)
    set(velmar_build_kind --debug)
else()
    set(velmar_build_kind --release)
endif()

foreach(program IN LISTS VELMAR_DEPLOY_PROGRAMS)
    set(path "${VELMAR_DEPLOY_DIR}/${program}")
    if(NOT EXISTS "${path}")
        message(FATAL_ERROR "Cannot deploy the Qt runtime for ${path}: it was not installed")
    endif()
    message(STATUS "Deploying the Qt runtime for ${path}")
    # The window is in English only, and Qt's own translations would turn its dialogs' buttons
    # into another language; the software OpenGL and Direct3D compiler serve Qt Quick, not
    # widgets.
    execute_process(
        COMMAND "${VELMAR_WINDEPLOYQT}" ${velmar_build_kind} --no-translations
                --no-system-d3d-compiler --no-opengl-sw --dir "${VELMAR_DEPLOY_DIR}" "${path}"
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "windeployqt failed for ${path}: ${result}")
    endif()
endforeach()

# Installation beyond the two programs, and the packages CPack makes of it: a Debian package on
# Linux, a zip with the Qt runtime on Windows. Included from the top-level CMakeLists.txt after
# src/, so that the deployment step on Windows runs once the programs are installed.

include(GNUInstallDirs)

set(VELMAR_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})

if(UNIX AND NOT APPLE)
    # Debian's policy wants manual pages compressed with gzip, without name or time stamp, so that
    # two builds of the same sources give the same package.
    find_program(VELMAR_GZIP gzip)
    set(velmar_man_pages velmar-cli.1)
    if(VELMAR_BUILD_WINDOW)
        list(APPEND velmar_man_pages velmar.1)
    endif()
    set(velmar_man_outputs)
    foreach(page IN LISTS velmar_man_pages)
        if(VELMAR_GZIP)
            set(out ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.gz)
            add_custom_command(OUTPUT ${out}
                COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
                COMMAND ${CMAKE_COMMAND} -E copy ${VELMAR_PACKAGING_DIR}/${page}
                        ${CMAKE_CURRENT_BINARY_DIR}/man/${page}
                COMMAND ${VELMAR_GZIP} -9nf ${CMAKE_CURRENT_BINARY_DIR}/man/${page}
                DEPENDS ${VELMAR_PACKAGING_DIR}/${page}
                COMMENT "Compressing the manual page ${page}"
                VERBATIM)
            list(APPEND velmar_man_outputs ${out})
        else()
            list(APPEND velmar_man_outputs ${VELMAR_PACKAGING_DIR}/${page})
        endif()
    endforeach()
    add_custom_target(velmar_man_pages ALL DEPENDS ${velmar_man_outputs})
    # Debian's policy: every package names its licence in its documentation folder.
    install(FILES ${VELMAR_PACKAGING_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/velmar)
    install(FILES ${velmar_man_outputs} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    # Where --demo looks for it from the programs in bin.
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/demo-msts/
            DESTINATION ${CMAKE_INSTALL_DATADIR}/velmar/demo)

    if(VELMAR_BUILD_WINDOW)
        install(FILES ${VELMAR_PACKAGING_DIR}/velmar.desktop
                DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
        install(FILES ${VELMAR_PACKAGING_DIR}/velmar.svg
                DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

        # Menus and docks that cannot draw SVG, or draw it blurred at small sizes, pick these.
        # Without rsvg-convert (Debian's librsvg2-bin) the package holds the SVG alone.
        find_program(VELMAR_RSVG_CONVERT rsvg-convert)
        if(VELMAR_RSVG_CONVERT)
            set(velmar_icon_outputs)
            foreach(size 16 22 24 32 48 64 128 256)
                set(out ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}x${size}/velmar.png)
                add_custom_command(OUTPUT ${out}
                    COMMAND ${CMAKE_COMMAND} -E make_directory
                            ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}x${size}
                    COMMAND ${VELMAR_RSVG_CONVERT} -w ${size} -h ${size}
                            -o ${out} ${VELMAR_PACKAGING_DIR}/velmar.svg
                    DEPENDS ${VELMAR_PACKAGING_DIR}/velmar.svg
                    COMMENT "Rendering the ${size}x${size} icon"
                    VERBATIM)
                list(APPEND velmar_icon_outputs ${out})
                install(FILES ${out}
                        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
            endforeach()
            add_custom_target(velmar_icons ALL DEPENDS ${velmar_icon_outputs})
        else()
            message(STATUS "rsvg-convert not found (Debian package librsvg2-bin): "
                           "the package gets the scalable icon only")
        endif()
    endif()
endif()

if(WIN32)
    # A folder that runs where it is unpacked: the programs, the Qt DLLs and plug-ins they load,
    # and the compiler's runtime, all side by side; Qt finds its plug-ins beside the program.
    set(velmar_qt_targets Qt6::Core)
    if(VELMAR_BUILD_WINDOW)
        list(APPEND velmar_qt_targets Qt6::Gui Qt6::Widgets)
    endif()
    foreach(target IN LISTS velmar_qt_targets)
        install(FILES "$<TARGET_FILE:${target}>" DESTINATION ${VELMAR_INSTALL_BINDIR})
    endforeach()
    if(VELMAR_BUILD_WINDOW)
        install(FILES "$<TARGET_FILE:Qt6::QWindowsIntegrationPlugin>"
                DESTINATION ${VELMAR_INSTALL_BINDIR}/platforms)
        install(FILES "$<TARGET_FILE:Qt6::QWindowsVistaStylePlugin>"
                DESTINATION ${VELMAR_INSTALL_BINDIR}/styles)
    endif()

    if(MINGW)
        install(FILES ${VELMAR_RUNTIME_DLLS} DESTINATION ${VELMAR_INSTALL_BINDIR})
    else()
        set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION ${VELMAR_INSTALL_BINDIR})
        set(CMAKE_INSTALL_UCRT_LIBRARIES ON)
        include(InstallRequiredSystemLibraries)
    endif()

    # Read on Windows, where a text file without CR LF line ends is one long line to some
    # editors. The README is one of its own, for whoever unpacks or installs the package.
    set(doc_dir ${CMAKE_CURRENT_BINARY_DIR}/doc)
    configure_file(${VELMAR_PACKAGING_DIR}/README-windows.txt ${doc_dir}/README.txt @ONLY
                   NEWLINE_STYLE CRLF)
    configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${doc_dir}/LICENSE.txt @ONLY
                   NEWLINE_STYLE CRLF)
    configure_file(${VELMAR_PACKAGING_DIR}/velmar-demo.cmd "${doc_dir}/Velmar demo.cmd" @ONLY
                   NEWLINE_STYLE CRLF)
    install(FILES ${doc_dir}/README.txt ${doc_dir}/LICENSE.txt "${doc_dir}/Velmar demo.cmd"
            DESTINATION ${VELMAR_INSTALL_BINDIR})
    # Beside the programs, where --demo looks for it; it is copied before it is opened.
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/demo-msts/
            DESTINATION ${VELMAR_INSTALL_BINDIR}/demo)
endif()

set(CPACK_PACKAGE_NAME velmar)
set(CPACK_PACKAGE_VENDOR "Velmar developers")
set(VELMAR_PACKAGE_CONTACT "Velmar developers" CACHE STRING
    "Maintainer of the packages, as \"Name <address>\"")
set(CPACK_PACKAGE_CONTACT "${VELMAR_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# CPack turns each line of the string into a line of the package's long description, which
# package tools show as it stands; "." is an empty line between paragraphs.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "Velmar is a small desktop utility for route builders of Microsoft Train"
    "Simulator. A route that uses dynamic track numbers its own track sections"
    "and track paths in its local tsection.dat; when the simulator's global track"
    "database grows, the route's numbers collide with it."
    "."
    "Velmar renumbers the route's local sections and the dynamic track of its"
    "world files so that they start right after the ranges the global database"
    "reserves, through a window (velmar) or from scripts (velmar-cli). It finds"
    "the installation in the registry of a Wine prefix.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY velmar)
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
    set(CPACK_STRIP_FILES OFF)
else()
    set(CPACK_STRIP_FILES ON)
endif()

if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME velmar-${PROJECT_VERSION}-win64)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        set(CPACK_SYSTEM_NAME win64)
    else()
        set(CPACK_SYSTEM_NAME win32)
    endif()
elseif(UNIX AND NOT APPLE)
    set(CPACK_GENERATOR DEB)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION utils)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    # The Qt libraries and the C++ runtime, with the versions the build linked against.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
    find_program(VELMAR_DPKG_SHLIBDEPS dpkg-shlibdeps)
    if(NOT VELMAR_DPKG_SHLIBDEPS)
        message(WARNING "dpkg-shlibdeps not found (Debian package dpkg-dev): "
                        "the package target will fail")
    endif()
else()
    set(CPACK_GENERATOR TGZ)
endif()

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/" "/\\\\.cache/")

include(CPack)

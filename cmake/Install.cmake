# SPDX-License-Identifier: MIT
# Installation: the program, its own files in share/quotaglass, desktop integration, and the
# Debian package built from the same rules.
include(GNUInstallDirs)

# The tray application beside the commands: `quotaglass` finds it there.
install(TARGETS quotaglass quotaglass-tray RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The tray's HTTPS helper, found from bin/ as ../libexec/quotaglass.
install(TARGETS quotaglass-https RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/quotaglass)
install(FILES resources/gemini-quota.mjs DESTINATION ${CMAKE_INSTALL_DATADIR}/quotaglass)
install(DIRECTORY resources/icons DESTINATION ${CMAKE_INSTALL_DATADIR}/quotaglass)
install(FILES resources/desktop/dev.quotaglass.Quotaglass.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES resources/desktop/dev.quotaglass.Quotaglass.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES resources/desktop/dev.quotaglass.Quotaglass.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES resources/dbus/dev.quotaglass.Quotaglass1.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/dbus-1/interfaces)
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quotaglass)

# The usual bitmap sizes, drawn from the SVG at build time.
add_executable(render-icon tools/render-icon.cpp)
target_link_libraries(render-icon PRIVATE Qt6::Gui Qt6::Svg quotaglass_warnings)
set(icon_outputs)
foreach(size 16 24 32 48 64 128 256)
    set(output ${CMAKE_BINARY_DIR}/icons/${size}x${size}/dev.quotaglass.Quotaglass.png)
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
        COMMAND render-icon ${PROJECT_SOURCE_DIR}/resources/desktop/dev.quotaglass.Quotaglass.svg ${size} ${output}
        DEPENDS render-icon ${PROJECT_SOURCE_DIR}/resources/desktop/dev.quotaglass.Quotaglass.svg
        VERBATIM)
    list(APPEND icon_outputs ${output})
    install(FILES ${output} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(application_icons ALL DEPENDS ${icon_outputs})

# The manual page, built from its POD source by pod2man (perl), compressed as Debian keeps manuals;
# the completions beside it, each in its shell's folder for completions that come with packages.
find_program(POD2MAN_EXECUTABLE pod2man REQUIRED)
find_program(GZIP_EXECUTABLE gzip REQUIRED)
set(QUOTAGLASS_MANUAL ${CMAKE_BINARY_DIR}/man/quotaglass.1)
add_custom_command(OUTPUT ${QUOTAGLASS_MANUAL} ${QUOTAGLASS_MANUAL}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -E env POD_MAN_DATE=${PROJECT_VERSION} ${POD2MAN_EXECUTABLE} --errors=die --utf8 --section=1
            --center=Quotaglass "--release=Quotaglass ${PROJECT_VERSION}" --name=QUOTAGLASS
            ${PROJECT_SOURCE_DIR}/resources/man/quotaglass.pod ${QUOTAGLASS_MANUAL}
    COMMAND ${GZIP_EXECUTABLE} -9nkf ${QUOTAGLASS_MANUAL}
    DEPENDS ${PROJECT_SOURCE_DIR}/resources/man/quotaglass.pod
    VERBATIM)
add_custom_target(manual ALL DEPENDS ${QUOTAGLASS_MANUAL})
install(FILES ${QUOTAGLASS_MANUAL}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES resources/completion/quotaglass.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME quotaglass)
install(FILES resources/completion/_quotaglass DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES resources/completion/quotaglass.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quotaglass)
set(CPACK_PACKAGE_VENDOR "The Quotaglass developers")
set(CPACK_PACKAGE_CONTACT "The Quotaglass developers <dev@quotaglass.dev>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Remaining usage allowance of AI coding assistants, in the system tray")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The library packages come from what the binaries link, as dpkg-shlibdeps finds them (the panel
# placer's libwayland-client0 among them).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# bash-completion is what loads the bash completion.
if(QUOTAGLASS_SECRET_SERVICE)
    # Opened at run time rather than linked, so dpkg-shlibdeps cannot see it (0.18: secret_service_open_sync).
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsecret-1-0 (>= 0.18)")
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "nodejs, python3, gnome-keyring, qt6-wayland, bash-completion")
else()
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "nodejs, python3, qt6-wayland, bash-completion")
endif()
set(CPACK_STRIP_FILES ON)
include(CPack)

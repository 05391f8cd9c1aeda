# What `cmake --install <build> [--prefix P]` puts where.
#
#   P/lib/salvora/                         salvora, salvora-cli, tool, config.ini,
#                                          Languages/*.ini, template/*.html
#   P/bin/salvora, P/bin/salvora-cli       relative symbolic links into lib/salvora/
#   P/share/applications/salvora.desktop   the desktop entry (with the GUI only)
#   P/share/icons/hicolor/scalable/apps/salvora.svg
#
# The programs look for their files beside the executable they are (GetAppDir reads
# /proc/self/exe, which names the target of a link), so they keep the layout of build/bin/
# in one folder of their own, and bin/ only holds links to them: started through a link on
# the PATH they still find config.ini, the language files, the templates and the decryptor.
# The relative links keep the installed tree movable and work under DESTDIR.
#
# Note: the program writes the chosen language into config.ini beside it; an install into a
# folder its users cannot write (such as /usr) keeps the language the file ships with.

include(GNUInstallDirs)

set(SALVORA_INSTALL_APPDIR "lib/salvora" CACHE STRING
    "Folder under the install prefix for the programs and the files beside them (relative)")
if(IS_ABSOLUTE "${SALVORA_INSTALL_APPDIR}")
  message(FATAL_ERROR "SALVORA_INSTALL_APPDIR must be relative to the install prefix")
endif()

# The programs, each beside the files it reads.
set(_salvora_programs salvora-cli tool)
if(SALVORA_BUILD_GUI)
  list(APPEND _salvora_programs salvora)
endif()
install(TARGETS ${_salvora_programs} RUNTIME DESTINATION ${SALVORA_INSTALL_APPDIR})

install(FILES ${PROJECT_SOURCE_DIR}/resources/config.ini DESTINATION ${SALVORA_INSTALL_APPDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/Languages
                  ${PROJECT_SOURCE_DIR}/resources/template
        DESTINATION ${SALVORA_INSTALL_APPDIR})

# bin/<program> -> ../lib/salvora/<program>, for the programs a person starts by name (the
# decryptor is run by the programs only). The link is made at install time so that it
# follows --prefix and DESTDIR, and is listed in install_manifest.txt like any other file.
set(_salvora_linked salvora-cli)
if(SALVORA_BUILD_GUI)
  list(APPEND _salvora_linked salvora)
endif()
file(RELATIVE_PATH _salvora_bin_to_app
     "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix/${SALVORA_INSTALL_APPDIR}")
foreach(_program IN LISTS _salvora_linked)
  install(CODE "
    set(_link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${_program}\")
    get_filename_component(_link_dir \"\${_link}\" DIRECTORY)
    file(MAKE_DIRECTORY \"\${_link_dir}\")
    message(STATUS \"Installing: \${_link} -> ${_salvora_bin_to_app}/${_program}\")
    file(CREATE_LINK \"${_salvora_bin_to_app}/${_program}\" \"\${_link}\" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${_link}\")
  ")
endforeach()

# The desktop entry and the program icon, where desktops look for them.
if(SALVORA_BUILD_GUI)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/salvora.desktop
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/src/ui/images/app.svg
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps
          RENAME salvora.svg)
endif()

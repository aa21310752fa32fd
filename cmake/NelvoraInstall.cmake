# What `cmake --install` puts under the prefix, and nothing else of the build tree:
#   lib/nelvora/nelvora              the program, in a folder of its own
#   lib/nelvora/nelvora-roots.pem    the updater's roots, which it finds beside its own file
#   bin/nelvora                      a relative link to the program (/proc/self/exe resolves it)
#   bin/nelvora-signal-server        the signalling server for a local network
#   share/applications/nelvora.desktop and share/icons/hicolor/64x64/apps/nelvora.png
# The program always links the shipped update settings; the tests' loopback feeds and roots
# belong to the test programs only.
include(GNUInstallDirs)

set(NELVORA_PROGRAM_DIR lib/nelvora)

install(TARGETS nelvora DESTINATION ${NELVORA_PROGRAM_DIR})
install(FILES $<TARGET_PROPERTY:nelvora,NELVORA_ROOTS_BUNDLE> DESTINATION ${NELVORA_PROGRAM_DIR})

# The link is made once, at configure time, and installed as a link.
file(RELATIVE_PATH nelvora_link_target /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${NELVORA_PROGRAM_DIR}/nelvora)
set(nelvora_link ${PROJECT_BINARY_DIR}/install-links/nelvora)
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/install-links)
file(CREATE_LINK ${nelvora_link_target} ${nelvora_link} SYMBOLIC)
install(FILES ${nelvora_link} DESTINATION ${CMAKE_INSTALL_BINDIR})

install(TARGETS nelvora-signal-server DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${PROJECT_SOURCE_DIR}/data/nelvora.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${NELVORA_ICON_PNG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps)

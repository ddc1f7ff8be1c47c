# Where an installed ulvano puts its files. The paths under share/ are those that Debian's man-db,
# bash-completion, zsh and fish search when the prefix is /usr; other prefixes are covered in the
# README. Each file belongs to the component of the Debian package that ships it (scripts/release
# installs the two apart): ulvano, the client, and ulvano-sandbox.
include(GNUInstallDirs)

install(TARGETS ulvano RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ulvano)
install(TARGETS ulvano-sandbox RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ulvano-sandbox)
# The pages carry the version and the guide's installed path.
foreach(page ulvano ulvano-sandbox)
  configure_file(man/${page}.1.in ${CMAKE_BINARY_DIR}/man/${page}.1 @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/man/${page}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${page})
endforeach()
install(FILES completion/ulvano.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME ulvano COMPONENT ulvano)
install(FILES completion/_ulvano DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions COMPONENT ulvano)
install(FILES completion/ulvano.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d
        COMPONENT ulvano)
install(FILES docs/ulvano-data.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT ulvano)

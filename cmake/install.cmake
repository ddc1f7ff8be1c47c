# Where an installed ulvano puts its files, and the Debian package made of them. The paths under
# share/ are those that Debian's man-db, bash-completion, zsh and fish search when the prefix is
# /usr; other prefixes are covered in the README.
include(GNUInstallDirs)

install(TARGETS ulvano ulvano-sandbox RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The pages carry the version and the guide's installed path.
foreach(page ulvano.1 ulvano-sandbox.1)
  configure_file(man/${page}.in ${CMAKE_BINARY_DIR}/man/${page} @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/man/${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
install(FILES completion/ulvano.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME ulvano)
install(FILES completion/_ulvano DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES completion/ulvano.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
install(FILES docs/ulvano-data.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ulvano)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Ulvano Data")
set(CPACK_PACKAGE_CONTACT "Ulvano Data <support@ulvano.com>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Ulvano Data <support@ulvano.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "command-line client of the Ulvano Data service")
# CPack puts the summary on the first line of the package's description, and this under it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "ulvano reads public data from the Ulvano Data web service by platform
and action: it searches the catalog of endpoints, tells an endpoint's
parameters, providers and price, and runs paid calls, writing their JSON
answers to standard output or to private files. ulvano-sandbox is a local
stand-in for the service, for trying the tool and testing scripts without
spending Credits.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Depends comes from the libraries the binaries link, as dpkg-shlibdeps reads them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)

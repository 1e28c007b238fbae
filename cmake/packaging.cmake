# What travels with the program, and the packages CPack makes of it:
#   Linux:   cpack -G DEB  (from build/)      -> zendal_<version>_<arch>.deb
#   Windows: cpack -G ZIP  (from build-win/)  -> zendal-<version>-win64.zip
#
# The version is the one the program reports (ZENDAL_VERSION in app/request.h).

file(STRINGS ${CMAKE_SOURCE_DIR}/app/request.h version_line REGEX "^#define ZENDAL_VERSION \"[^\"]+\"")
string(REGEX REPLACE "^#define ZENDAL_VERSION \"([^\"]+)\".*" "\\1" ZENDAL_VERSION "${version_line}")
if(NOT ZENDAL_VERSION)
  message(FATAL_ERROR "no ZENDAL_VERSION found in app/request.h")
endif()

set(CPACK_PACKAGE_NAME zendal)
set(CPACK_PACKAGE_VERSION ${ZENDAL_VERSION})
set(CPACK_PACKAGE_VENDOR "The Zendal developers")
set(CPACK_PACKAGE_CONTACT "The Zendal developers <zendal@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "day counter that answers web requests with pictures")
set(CPACK_PACKAGE_DESCRIPTION
"Zendal counts the days from today to a target date. Run by a web server as
a CGI program, it answers with a BMP picture strip built from small digit
pictures: a count in days, weeks, months or years, a random number, the time
or the date. Configurations for Apache (enabled with a2enconf zendal),
lighttpd and nginx come with it.")

if(WIN32)
  # One folder for IIS: zendal.exe, digits\, the sample settings, web.config.
  install(FILES conf/zendal.ini conf/iis/web.config README.md DESTINATION .)

  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME zendal-${ZENDAL_VERSION}-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(doc_dir share/doc/zendal)
  install(FILES README.md packaging/debian/copyright DESTINATION ${doc_dir})

  # Debian Policy 12.7: the changelog of a native package, compressed with
  # gzip -9 and without a time stamp so that rebuilds give the same bytes.
  set(changelog_gz ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
  add_custom_command(OUTPUT ${changelog_gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
    COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/packaging/debian/changelog > ${changelog_gz}
    DEPENDS ${CMAKE_SOURCE_DIR}/packaging/debian/changelog
    COMMENT "Compressing the changelog" VERBATIM)
  add_custom_target(zendal_changelog ALL DEPENDS ${changelog_gz})
  install(FILES ${changelog_gz} DESTINATION ${doc_dir})

  # Every server configuration is an example, the CGI and the FastCGI ones
  # (and the systemd units that start the FastCGI processes); the Apache CGI
  # one is also the package's conffile (below).
  foreach(server apache2 lighttpd nginx systemd)
    file(GLOB server_files ${CMAKE_SOURCE_DIR}/conf/${server}/*)
    if(server_files)
      install(FILES ${server_files} DESTINATION ${doc_dir}/examples/${server})
    endif()
  endforeach()

  # The Apache configuration goes into /etc only when asked for, as the
  # package does: a plain "cmake --install" under another prefix must not
  # write to /etc. From source: cmake --install build --component apache_conf
  set(apache_conf_dir /etc/apache2/conf-available)
  install(FILES conf/apache2/zendal.conf DESTINATION ${apache_conf_dir}
          COMPONENT apache_conf EXCLUDE_FROM_ALL)
  file(WRITE ${CMAKE_BINARY_DIR}/packaging/conffiles "${apache_conf_dir}/zendal.conf\n")

  # The program is static on purpose (see CMakeLists.txt); lintian is told
  # so by the package alone, not by an install under another prefix.
  install(FILES packaging/debian/lintian-overrides DESTINATION share/lintian/overrides
          RENAME zendal COMPONENT debian_package EXCLUDE_FROM_ALL)

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  # The whole default install plus the Apache configuration and the lintian
  # overrides, in one package.
  set(CPACK_INSTALL_CMAKE_PROJECTS
      "${CMAKE_BINARY_DIR};zendal;ALL;/"
      "${CMAKE_BINARY_DIR};zendal;apache_conf;/"
      "${CMAKE_BINARY_DIR};zendal;debian_package;/")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION web)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Depends comes from what the program links: nothing, for the static
  # program (a sanitizer build would list its shared libraries).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/packaging/conffiles)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()

include(CPack)

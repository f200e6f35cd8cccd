# What `cmake --install` puts in place: the program, its manual page
# (gzip-compressed, as man finds it), and for the administrator of the shared
# server the README, the table's schema and the administrator's notes. The
# tests, benchmarks and fuzzers stay in the build tree.
include(GNUInstallDirs)

install(TARGETS brivola RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(WIN32)
  # The Windows zip (scripts/build-windows.sh) carries its own settings note.
  return()
endif()

# The page's version is the project's; -n keeps the time stamp out of the
# archive, so two builds of one source give the same file.
configure_file(${PROJECT_SOURCE_DIR}/docs/brivola.1.in ${PROJECT_BINARY_DIR}/brivola.1 @ONLY)
find_program(BRIVOLA_GZIP gzip REQUIRED)
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/brivola.1.gz
  COMMAND ${BRIVOLA_GZIP} -9 -n -c ${PROJECT_BINARY_DIR}/brivola.1 > ${PROJECT_BINARY_DIR}/brivola.1.gz
  DEPENDS ${PROJECT_BINARY_DIR}/brivola.1
  COMMENT "Compressing the manual page")
add_custom_target(brivola_manual ALL DEPENDS ${PROJECT_BINARY_DIR}/brivola.1.gz)
install(FILES ${PROJECT_BINARY_DIR}/brivola.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/store/schema.sql
              ${PROJECT_SOURCE_DIR}/docs/administration.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

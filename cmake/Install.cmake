# Installation into any prefix, and the Debian package built from it.
#
#   <prefix>/lib/ncorvex/        NCOrvex, Tilvar.DLL (started from NCOrvex's own
#                                folder) and installed.ini, which tells an
#                                installed NCOrvex from one in its build folder
#   <prefix>/bin/                ncorvex (a link to the program), orvex-sim,
#                                ncorvex-link
#   <prefix>/share/ncorvex/help  the help pages
#   <prefix>/share/...           menu entry, icons, MIME type, man pages, licence
include(GNUInstallDirs)

# Debian's multiarch library folder is no place for a program's own folder.
set(NCORVEX_PROGRAM_DIR "lib/ncorvex" CACHE STRING
    "Folder of NCOrvex and its puzzle, relative to the installation prefix")
set(NCORVEX_HELP_DIR "${CMAKE_INSTALL_DATADIR}/ncorvex/help")
set(NCORVEX_DOC_DIR "${CMAKE_INSTALL_DATADIR}/doc/ncorvex")
set(NCORVEX_ICON_SIZES 16 22 24 32 48 64 128 256)
set(NCORVEX_PACKAGING "${CMAKE_SOURCE_DIR}/packaging")
set(NCORVEX_PACKAGING_OUT "${CMAKE_BINARY_DIR}/packaging")

foreach(dir NCORVEX_PROGRAM_DIR CMAKE_INSTALL_BINDIR CMAKE_INSTALL_DATADIR)
  if(IS_ABSOLUTE "${${dir}}")
    message(FATAL_ERROR "${dir} must be relative to the prefix so that the installation can move")
  endif()
endforeach()

# --- programs ---------------------------------------------------------------
install(TARGETS NCOrvex Tilvar RUNTIME DESTINATION ${NCORVEX_PROGRAM_DIR})
install(TARGETS orvex-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET ncorvex-link)
  install(TARGETS ncorvex-link RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The launcher is a relative link, so a moved prefix keeps working; the
# program resolves it and still finds its parts from its own folder.
file(RELATIVE_PATH NCORVEX_LAUNCHER_TARGET "/prefix/${CMAKE_INSTALL_BINDIR}"
     "/prefix/${NCORVEX_PROGRAM_DIR}/NCOrvex")
install(CODE "
  set(bindir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(MAKE_DIRECTORY \"\${bindir}\")
  message(STATUS \"Installing: \${bindir}/ncorvex -> ${NCORVEX_LAUNCHER_TARGET}\")
  file(CREATE_LINK \"${NCORVEX_LAUNCHER_TARGET}\" \"\${bindir}/ncorvex\" SYMBOLIC)
")

file(RELATIVE_PATH NCORVEX_HELP_FROM_PROGRAM "/prefix/${NCORVEX_PROGRAM_DIR}"
     "/prefix/${NCORVEX_HELP_DIR}")
configure_file(${NCORVEX_PACKAGING}/installed.ini.in ${NCORVEX_PACKAGING_OUT}/installed.ini @ONLY)
install(FILES ${NCORVEX_PACKAGING_OUT}/installed.ini DESTINATION ${NCORVEX_PROGRAM_DIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/src/resources/help/ DESTINATION ${NCORVEX_HELP_DIR})

# --- desktop: menu entry, MIME type, icons ------------------------------------
install(FILES ${NCORVEX_PACKAGING}/ncorvex.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${NCORVEX_PACKAGING}/ncorvex-mime.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME ncorvex.xml)

# The icon files are rendered from the picture the program draws.
find_package(Qt6 REQUIRED COMPONENTS Svg)
add_executable(ncorvex_icon_export ${NCORVEX_PACKAGING}/IconExport.cpp)
target_link_libraries(ncorvex_icon_export PRIVATE ncorvex_gui Qt6::Gui Qt6::Svg)
ncorvex_warnings(ncorvex_icon_export)
set(icon_out ${NCORVEX_PACKAGING_OUT}/icons)
set(icon_files ${icon_out}/ncorvex.svg)
foreach(size ${NCORVEX_ICON_SIZES})
  list(APPEND icon_files ${icon_out}/${size}x${size}/ncorvex.png)
endforeach()
# In a sanitized build these tools run instrumented; a leak report at exit
# must not fail the build or end up in a man page.
set(NCORVEX_TOOL_ENV ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0)
add_custom_command(OUTPUT ${icon_files}
  COMMAND ${NCORVEX_TOOL_ENV} $<TARGET_FILE:ncorvex_icon_export> ${icon_out} ${NCORVEX_ICON_SIZES}
  DEPENDS ncorvex_icon_export
  COMMENT "Rendering the NCOrvex icon")
add_custom_target(ncorvex_icons ALL DEPENDS ${icon_files})
install(FILES ${icon_out}/ncorvex.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size ${NCORVEX_ICON_SIZES})
  install(FILES ${icon_out}/${size}x${size}/ncorvex.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# --- man pages, from each program's own --help ---------------------------------
find_program(HELP2MAN help2man)
find_program(GZIP gzip)
set(NCORVEX_MAN_orvex-sim "simulated CNC control on a pseudo-terminal, for trying NCOrvex without a machine")
set(NCORVEX_MAN_ncorvex-link "send and receive NC programs from the command line")
if(HELP2MAN AND GZIP)
  set(man_files)
  foreach(prog orvex-sim ncorvex-link)
    if(NOT TARGET ${prog})
      continue()
    endif()
    set(page ${NCORVEX_PACKAGING_OUT}/man/${prog}.1)
    add_custom_command(OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${NCORVEX_PACKAGING_OUT}/man
      COMMAND ${NCORVEX_TOOL_ENV} ${HELP2MAN} --no-info --no-discard-stderr
              --version-string=${PROJECT_VERSION}
              "--name=${NCORVEX_MAN_${prog}}" --output=${page} $<TARGET_FILE:${prog}>
      COMMAND ${GZIP} -9nf ${page}
      DEPENDS ${prog}
      COMMENT "Writing the man page of ${prog}")
    list(APPEND man_files ${page}.gz)
  endforeach()
  add_custom_target(ncorvex_man ALL DEPENDS ${man_files})
  install(FILES ${man_files} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(WARNING "help2man or gzip not found: no man pages (scripts/deps installs help2man)")
endif()

# --- licence and the serial-port note ---------------------------------------------
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE ${NCORVEX_PACKAGING}/copyright
              ${NCORVEX_PACKAGING}/README.serial
        DESTINATION ${NCORVEX_DOC_DIR})

# --- Debian package (cpack -G DEB, or scripts/package) ---------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ncorvex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "NCOrvex")
set(CPACK_PACKAGE_CONTACT "NCOrvex maintainers <maintainers@ncorvex.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "NC program editor with a serial link to a CNC control")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"NCOrvex edits NC programs (G-code) and exchanges them with a CNC control over
a serial line: To CNC, From CNC, DNC with XON/XOFF or Xmodem, and the RS-422
32 MP mode. orvex-sim, a simulated control on a pseudo-terminal, lets a
program be tried without a machine.

Serial ports belong to the group dialout: add each operator to it
(adduser OPERATOR dialout) and log in again. See
/usr/share/doc/ncorvex/README.serial.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)

# Everything the installation takes, so that scripts/package builds no more.
add_custom_target(ncorvex_install_parts)
foreach(t NCOrvex Tilvar orvex-sim ncorvex-link ncorvex_icons ncorvex_man)
  if(TARGET ${t})
    add_dependencies(ncorvex_install_parts ${t})
  endif()
endforeach()

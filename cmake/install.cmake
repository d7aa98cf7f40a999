# Where `cmake --install` and the .deb packages put the product, in one place so the rooms'
# CMakeLists.txt stay about building. Targets are referred to by name; a target another
# part of the tree has not (yet) defined is skipped.
#
#   ordovan       the terminal program, the module, the client library, the windows, the
#                 service unit, the desktop entry
#   ordovan-dev   the C headers and the libraries' link names
#   ordovan-sim   the simulators, a demo program home and the test VAN key
#
# The install folder is only ever read: an installed program keeps its home in the user's
# data folder, the service in /var/lib/ordovan (platform/paths, packaging/ordovan.service).

# Libraries go to the multiarch folder (/usr/lib/x86_64-linux-gnu) whatever prefix the tree
# was configured with; GNUInstallDirs picks it only for a tree configured for /usr.
if(CMAKE_LIBRARY_ARCHITECTURE AND (NOT CMAKE_INSTALL_LIBDIR OR CMAKE_INSTALL_LIBDIR MATCHES "^lib(64)?$"))
  set(CMAKE_INSTALL_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}" CACHE PATH
      "Object code libraries (lib/<multiarch>)" FORCE)
endif()
include(GNUInstallDirs)

# The libraries POS programs and the terminal program link carry a SONAME, so a newer
# package can replace them under programs built against an older one.
foreach(lib cardelm ordolink)
  if(TARGET ${lib})
    set_target_properties(${lib} PROPERTIES VERSION ${PROJECT_VERSION}
                                            SOVERSION ${PROJECT_VERSION_MAJOR})
  endif()
endforeach()

set(ORDO_LIB_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(ORDO_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc)

# Every target installed below, for `package_contents`.
set(ORDO_INSTALLED_TARGETS)
foreach(program ordovan ordolink_cli ordowatch ordoupdate)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ordovan)
    list(APPEND ORDO_INSTALLED_TARGETS ${program})
  endif()
endforeach()
foreach(lib cardelm ordolink)
  if(TARGET ${lib})
    install(TARGETS ${lib}
            LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ordovan
                    PERMISSIONS ${ORDO_LIB_PERMISSIONS} NAMELINK_SKIP)
    install(TARGETS ${lib}
            LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev NAMELINK_ONLY)
    list(APPEND ORDO_INSTALLED_TARGETS ${lib})
  endif()
endforeach()
# The module opens its screen library from beside itself, by this exact name.
if(TARGET cardelm_qtdisplay)
  install(TARGETS cardelm_qtdisplay LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ordovan
                                            PERMISSIONS ${ORDO_LIB_PERMISSIONS})
  list(APPEND ORDO_INSTALLED_TARGETS cardelm_qtdisplay)
endif()

# The data folder also marks the tree as installed (platform::InSystemInstall).
install(FILES ${CMAKE_SOURCE_DIR}/packaging/README.installed
        DESTINATION ${CMAKE_INSTALL_DATADIR}/ordovan RENAME README COMPONENT ordovan)

# Service and desktop.
set(ORDO_SYSTEMD_UNIT_DIR "lib/systemd/system" CACHE STRING
    "Folder of the systemd unit, below the prefix unless absolute")
# The unit names the program by its installed path, so it is written when the prefix is
# known: at install time (CPack installs with /usr).
install(CODE "
  set(ORDO_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  set(ORDO_DATADIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}\")
  configure_file(${CMAKE_SOURCE_DIR}/packaging/ordovan.service.in
                 ${CMAKE_BINARY_DIR}/packaging/ordovan.service @ONLY)" COMPONENT ordovan)
install(FILES ${CMAKE_BINARY_DIR}/packaging/ordovan.service DESTINATION ${ORDO_SYSTEMD_UNIT_DIR}
        COMPONENT ordovan)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/ordovan.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT ordovan)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/ordovan.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT ordovan)

# Headers.
install(FILES ${CMAKE_SOURCE_DIR}/include/cardelm.h ${CMAKE_SOURCE_DIR}/include/ordolink.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
# The terminal program hands the client library and its header to POS programs at every
# start (KaloLibrary/ in its home); a shop PC without ordovan-dev still needs the header.
install(FILES ${CMAKE_SOURCE_DIR}/include/ordolink.h
        DESTINATION ${CMAKE_INSTALL_DATADIR}/ordovan/include COMPONENT ordovan)

# Simulators and what they need.
foreach(program kalo-vansim kalo-devsim kalo-tmssim)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT sim)
    list(APPEND ORDO_INSTALLED_TARGETS ${program})
  endif()
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/sim/van/keys/van_test_private.pem
              ${CMAKE_SOURCE_DIR}/sim/van/keys/van_test_public.pem
        DESTINATION ${CMAKE_INSTALL_DATADIR}/ordovan/keys COMPONENT sim)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/demo/CardelmCfg.ini
        DESTINATION ${CMAKE_INSTALL_DATADIR}/ordovan/demo COMPONENT sim)

# What `cmake --install` and CPack need built, and nothing else (scripts/package): they take
# the tree as built and stop at the first installed file missing from it.
add_custom_target(package_contents)
add_dependencies(package_contents ${ORDO_INSTALLED_TARGETS})

# Each package's copyright file and changelog, as Debian asks of every package.
foreach(component ordovan dev sim)
  if(component STREQUAL "ordovan")
    set(package ordovan)
  else()
    set(package ordovan-${component})
  endif()
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION ${ORDO_DOC_DIR}/${package}
          COMPONENT ${component})
  # A package with a Debian revision names it changelog.Debian.gz; compressed without a
  # time stamp, so the same sources give the same package.
  set(changelog ${CMAKE_BINARY_DIR}/packaging/${package}/changelog.Debian.gz)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in
                 ${CMAKE_BINARY_DIR}/packaging/${package}/changelog @ONLY)
  execute_process(COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/packaging/${package}/changelog
                  OUTPUT_FILE ${changelog} RESULT_VARIABLE gzip_result)
  if(NOT gzip_result EQUAL 0)
    message(WARNING "gzip failed: the packages go without their changelog")
  endif()
  install(FILES ${changelog} DESTINATION ${ORDO_DOC_DIR}/${package} COMPONENT ${component})
endforeach()

# ---------------------------------------------------------------------------------------
# Debian packages (cpack -G DEB, scripts/package). Dependencies are found by dpkg-shlibdeps
# from what the programs link, never bundled; our own libraries resolve from the build.
# `cmake --install` and CPack take the tree as built: scripts/package builds only what the
# packages hold, not the tests and benchmarks that `all` would add.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "ordovan")
set(CPACK_PACKAGE_VENDOR "Ordovan developers")
set(CPACK_PACKAGE_CONTACT "Ordovan developers <packages@ordovan.example.com>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_COMPONENTS_ALL ordovan dev sim)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY "=")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://localhost/ordovan")

set(CPACK_DEBIAN_ORDOVAN_PACKAGE_NAME ordovan)
set(CPACK_DEBIAN_ORDOVAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_ORDOVAN_DESCRIPTION
    "software card terminal for POS programs\n\
The terminal program (ordovan) serves POS programs on 127.0.0.1, runs card\n\
transactions through the serial IC readers, the sign pad and the VAN host,\n\
and keeps records and settings. With a display it shows its operator windows;\n\
headless it runs as the ordovan service. Also the security module\n\
(libcardelm), the POS client library (libordolink) and its command-line\n\
client (ordolink).")
# The windows want the screen plugins and a Korean font; the headless service neither.
set(CPACK_DEBIAN_ORDOVAN_PACKAGE_RECOMMENDS "qt6-qpa-plugins, fonts-nanum | fonts-noto-cjk")
configure_file(${CMAKE_SOURCE_DIR}/packaging/triggers ${CMAKE_BINARY_DIR}/packaging/triggers COPYONLY)
set(CPACK_DEBIAN_ORDOVAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/packaging/triggers)

set(CPACK_DEBIAN_DEV_PACKAGE_NAME ordovan-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_ARCHITECTURE_INDEP OFF)
set(CPACK_COMPONENT_DEV_DEPENDS ordovan)
set(CPACK_DEBIAN_DEV_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_DEV_DESCRIPTION
    "software card terminal for POS programs - headers\n\
The C headers of the security module (cardelm.h) and of the POS client\n\
library (ordolink.h), and the libraries' link names, for building POS\n\
programs and tools against them.")

set(CPACK_DEBIAN_SIM_PACKAGE_NAME ordovan-sim)
set(CPACK_DEBIAN_SIM_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_SIM_DESCRIPTION
    "software card terminal for POS programs - simulators\n\
The simulated VAN host (kalo-vansim) with the test VAN key, the simulated IC\n\
readers and sign pad on pseudo-terminals (kalo-devsim), and a demo program\n\
home: everything to try the terminal program or test a POS program without\n\
card hardware or a VAN line (ordovan --simulators).")
set(CPACK_COMPONENT_SIM_DEPENDS ordovan)

include(CPack)

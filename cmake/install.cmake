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

foreach(program ordovan ordolink_cli)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ordovan)
  endif()
endforeach()
foreach(lib cardelm ordolink)
  if(TARGET ${lib})
    install(TARGETS ${lib}
            LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ordovan
                    PERMISSIONS ${ORDO_LIB_PERMISSIONS} NAMELINK_SKIP)
    install(TARGETS ${lib}
            LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev NAMELINK_ONLY)
  endif()
endforeach()
# The module opens its screen library from beside itself, by this exact name.
if(TARGET cardelm_qtdisplay)
  install(TARGETS cardelm_qtdisplay LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ordovan
                                            PERMISSIONS ${ORDO_LIB_PERMISSIONS})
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

# Simulators and what they need.
foreach(program kalo-vansim kalo-devsim kalo-tmssim)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT sim)
  endif()
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/sim/van/keys/van_test_private.pem
              ${CMAKE_SOURCE_DIR}/sim/van/keys/van_test_public.pem
        DESTINATION ${CMAKE_INSTALL_DATADIR}/ordovan/keys COMPONENT sim)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/demo/CardelmCfg.ini
        DESTINATION ${CMAKE_INSTALL_DATADIR}/ordovan/demo COMPONENT sim)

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


# Builds the Debian package of BUILD into DOSSIER and has lintian check it: no error and no
# warning; the informational notes that remain are overridden with their reason.
file(REMOVE_RECURSE ${DOSSIER})
execute_process(COMMAND ${CMAKE_CPACK_COMMAND} -G DEB -B ${DOSSIER} --config ${BUILD}/CPackConfig.cmake
  RESULT_VARIABLE code OUTPUT_VARIABLE sortie ERROR_VARIABLE sortie)
file(GLOB paquets ${DOSSIER}/volet_*.deb)
if(NOT code EQUAL 0 OR NOT paquets)
  message(FATAL_ERROR "cpack a échoué (${code}) :\n${sortie}")
endif()
# A Wayland session needs Qt's Wayland platform, which Debian's Qt programs recommend.
execute_process(COMMAND dpkg-deb --field ${paquets} Recommends OUTPUT_VARIABLE recommande
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT recommande STREQUAL "qt6-wayland")
  message(FATAL_ERROR "le paquet recommande « ${recommande} », pas qt6-wayland")
endif()
execute_process(COMMAND lintian --pedantic --display-info ${paquets}
  RESULT_VARIABLE code OUTPUT_VARIABLE sortie ERROR_VARIABLE erreurs)
if(NOT code EQUAL 0 OR sortie MATCHES "(^|\n)[EWIP]:")
  message(FATAL_ERROR "lintian (${code}) :\n${sortie}${erreurs}")
endif()
message(STATUS "lintian : rien à redire de ${paquets}")

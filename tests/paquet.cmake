# Builds the Debian package of BUILD twice into DOSSIER, a little over a second apart: the
# two must be the same bytes. Then lintian checks it: no error and no warning; the
# informational notes that remain are overridden with their reason.
file(REMOVE_RECURSE ${DOSSIER})
set(paquets "")
foreach(tour 1 2)
  if(tour EQUAL 2)
    # Time stamps are in whole seconds: the second build falls in another one.
    execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1.1)
  endif()
  execute_process(COMMAND ${CMAKE_CPACK_COMMAND} -G DEB -B ${DOSSIER}/${tour}
    --config ${BUILD}/CPackConfig.cmake
    RESULT_VARIABLE code OUTPUT_VARIABLE sortie ERROR_VARIABLE sortie)
  file(GLOB paquet ${DOSSIER}/${tour}/volet_*.deb)
  if(NOT code EQUAL 0 OR NOT paquet)
    message(FATAL_ERROR "cpack a échoué (${code}) :\n${sortie}")
  endif()
  file(SHA256 ${paquet} empreinte${tour})
  list(APPEND paquets ${paquet})
endforeach()
list(GET paquets 0 paquet)
if(NOT empreinte1 STREQUAL empreinte2)
  list(GET paquets 1 second)
  execute_process(COMMAND dpkg-deb -c ${paquet} OUTPUT_VARIABLE contenu1)
  execute_process(COMMAND dpkg-deb -c ${second} OUTPUT_VARIABLE contenu2)
  message(FATAL_ERROR "deux paquets du même commit diffèrent :\n${contenu1}\n${contenu2}")
endif()
# A Wayland session needs Qt's Wayland platform, which Debian's Qt programs recommend.
execute_process(COMMAND dpkg-deb --field ${paquet} Recommends OUTPUT_VARIABLE recommande
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT recommande STREQUAL "qt6-wayland")
  message(FATAL_ERROR "le paquet recommande « ${recommande} », pas qt6-wayland")
endif()

# lintian's scratch files go in a folder of the test's, not in /tmp.
set(ENV{TMPDIR} ${DOSSIER}/tmp)
file(MAKE_DIRECTORY $ENV{TMPDIR})
execute_process(COMMAND lintian --pedantic --display-info ${paquet}
  RESULT_VARIABLE code OUTPUT_VARIABLE sortie ERROR_VARIABLE erreurs)
file(REMOVE_RECURSE $ENV{TMPDIR})
if(NOT code EQUAL 0 OR sortie MATCHES "(^|\n)[EWIP]:")
  message(FATAL_ERROR "lintian (${code}) :\n${sortie}${erreurs}")
endif()
message(STATUS "lintian : rien à redire de ${paquet}, qui se construit deux fois à l'identique")

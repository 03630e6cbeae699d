# Builds the Debian package of BUILD into DOSSIER, then the same source again, copied with
# fresh time stamps into another folder (as a clone elsewhere) and built there through the
# target paquet, later and without the tests: the two must be the same bytes. Then lintian
# checks the first: no error and no warning; the informational notes that remain are
# overridden with their reason.
file(REMOVE_RECURSE ${DOSSIER})
execute_process(COMMAND ${CMAKE_CPACK_COMMAND} -G DEB -B ${DOSSIER}/ici
  --config ${BUILD}/CPackConfig.cmake
  RESULT_VARIABLE code OUTPUT_VARIABLE sortie ERROR_VARIABLE sortie)
file(GLOB paquet ${DOSSIER}/ici/volet_*.deb)
if(NOT code EQUAL 0 OR NOT paquet)
  message(FATAL_ERROR "cpack a échoué (${code}) :\n${sortie}")
endif()

# Every entry of the source but its build folders and hidden files; cp without -p, so that
# the copies are dated now.
set(ailleurs ${DOSSIER}/ailleurs)
file(MAKE_DIRECTORY ${ailleurs}/volet)
file(GLOB entrees RELATIVE ${SOURCE} ${SOURCE}/*)
set(copies "")
foreach(e ${entrees})
  if(NOT e MATCHES "^\\." AND NOT EXISTS ${SOURCE}/${e}/CMakeCache.txt)
    list(APPEND copies ${SOURCE}/${e})
  endif()
endforeach()
execute_process(COMMAND cp -R ${copies} ${ailleurs}/volet RESULT_VARIABLE code)
# The copy is no git checkout: its package takes the date the first one took, from the
# same rule.
set(CPACK_VOLET_SOURCE ${SOURCE})
include(${SOURCE}/packaging/date-source.cmake)
cmake_host_system_information(RESULT coeurs QUERY NUMBER_OF_LOGICAL_CORES)
foreach(etape
    "${CMAKE_COMMAND};-S;${ailleurs}/volet;-B;${ailleurs}/construction;-DCMAKE_BUILD_TYPE=${TYPE};-DBUILD_TESTING=OFF"
    "${CMAKE_COMMAND};--build;${ailleurs}/construction;--target;paquet;--parallel;${coeurs}")
  if(code EQUAL 0)
    execute_process(COMMAND ${etape} RESULT_VARIABLE code OUTPUT_VARIABLE sortie ERROR_VARIABLE sortie)
  endif()
endforeach()
file(GLOB second ${ailleurs}/construction/volet_*.deb)
if(NOT code EQUAL 0 OR NOT second)
  message(FATAL_ERROR "la construction dans un autre dossier a échoué (${code}) :\n${sortie}")
endif()
file(SHA256 ${paquet} empreinte1)
file(SHA256 ${second} empreinte2)
if(NOT empreinte1 STREQUAL empreinte2)
  file(MAKE_DIRECTORY ${DOSSIER}/diff)
  execute_process(COMMAND dpkg-deb -R ${paquet} ${DOSSIER}/diff/1)
  execute_process(COMMAND dpkg-deb -R ${second} ${DOSSIER}/diff/2)
  execute_process(COMMAND diff -r ${DOSSIER}/diff/1 ${DOSSIER}/diff/2 OUTPUT_VARIABLE ecarts)
  message(FATAL_ERROR "le paquet construit dans ${ailleurs} diffère de celui de ${BUILD} :\n${ecarts}")
endif()
file(REMOVE_RECURSE ${ailleurs})

# A Wayland session needs Qt's Wayland platform, which Debian's Qt programs recommend.
execute_process(COMMAND dpkg-deb --field ${paquet} Recommends OUTPUT_VARIABLE recommande
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT recommande STREQUAL "qt6-wayland")
  message(FATAL_ERROR "le paquet recommande « ${recommande} », pas qt6-wayland")
endif()

# lintian's scratch files go in a folder of the test's, not in /tmp; its tags are read in the
# C locale.
set(ENV{TMPDIR} ${DOSSIER}/tmp)
set(ENV{LC_ALL} C.UTF-8)
file(MAKE_DIRECTORY $ENV{TMPDIR})
execute_process(COMMAND lintian --pedantic --display-info ${paquet}
  RESULT_VARIABLE code OUTPUT_VARIABLE sortie ERROR_VARIABLE erreurs)
file(REMOVE_RECURSE $ENV{TMPDIR})
if(NOT code EQUAL 0 OR sortie MATCHES "(^|\n)[EWIP]:")
  message(FATAL_ERROR "lintian (${code}) :\n${sortie}${erreurs}")
endif()
message(STATUS "lintian : rien à redire de ${paquet}, qui se construit à l'identique dans un autre dossier")

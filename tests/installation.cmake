# Installs the build into PREFIX, checks that every file is where it belongs, that the
# program finds its help file through the link in bin/, and runs the checkers a desktop and
# a distribution run: desktop-file-validate, appstreamcli, man (in UTF-8 and in ASCII).
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
  RESULT_VARIABLE code OUTPUT_QUIET)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "cmake --install a échoué (${code})")
endif()
foreach(f lib/volet/volet share/volet/voletAide.TXT bin/volet-sim
          share/applications/org.example.volet.desktop
          share/metainfo/org.example.volet.metainfo.xml
          share/icons/hicolor/scalable/apps/volet.svg
          share/man/man1/volet.1.gz share/man/man1/volet-sim.1.gz
          share/man/fr/man1/volet.1.gz share/man/fr/man1/volet-sim.1.gz
          share/doc/volet/copyright share/doc/volet/changelog.gz
          share/dbus-1/services/org.example.volet.service
          share/dbus-1/interfaces/org.example.volet.Volet.xml
          share/bash-completion/completions/volet)
  if(NOT EXISTS ${PREFIX}/${f})
    message(FATAL_ERROR "absent après installation : ${f}")
  endif()
endforeach()
foreach(taille 16 32 48 64 128 256)
  set(png ${PREFIX}/share/icons/hicolor/${taille}x${taille}/apps/volet.png)
  file(READ ${png} entete LIMIT 26 HEX)
  # PNG signature, IHDR, width and height, then 8 bits per channel and colour type 6: RGBA,
  # so the background can be transparent.
  string(SUBSTRING "${entete}" 32 16 dimensions)
  string(SUBSTRING "${entete}" 48 4 genre)
  math(EXPR attendu "${taille}" OUTPUT_FORMAT HEXADECIMAL)
  string(REPLACE "0x" "" attendu "${attendu}")
  string(LENGTH "${attendu}" n)
  math(EXPR zeros "8 - ${n}")
  string(REPEAT "0" ${zeros} bourrage)
  if(NOT dimensions STREQUAL "${bourrage}${attendu}${bourrage}${attendu}" OR NOT genre STREQUAL "0806")
    message(FATAL_ERROR "icône ${taille} px : ${dimensions} ${genre}")
  endif()
endforeach()

foreach(lien "bin/volet;../lib/volet/volet" "lib/volet/voletAide.TXT;../../share/volet/voletAide.TXT")
  list(GET lien 0 nom)
  list(GET lien 1 cible)
  file(READ_SYMLINK ${PREFIX}/${nom} lu)
  if(NOT lu STREQUAL cible)
    message(FATAL_ERROR "${nom} devrait être un lien vers ${cible}, pas « ${lu} »")
  endif()
endforeach()
file(SHA256 ${PREFIX}/lib/volet/voletAide.TXT installe)
file(SHA256 ${CMAKE_CURRENT_LIST_DIR}/../resources/voletAide.TXT source)
if(NOT installe STREQUAL source)
  message(FATAL_ERROR "le fichier d'aide installé diffère de la source")
endif()

# Started through its link, the program looks for its help file beside the real program.
execute_process(COMMAND ${PREFIX}/bin/volet --help OUTPUT_VARIABLE usage RESULT_VARIABLE code)
string(FIND "${usage}" "Fichier d'aide : ${PREFIX}/lib/volet/voletAide.TXT\n" pos)
if(NOT code EQUAL 0 OR pos LESS 0)
  message(FATAL_ERROR "volet --help (${code}) ne nomme pas le fichier d'aide installé :\n${usage}")
endif()

# Its words are read in the C locale (in UTF-8): a checker may translate its own.
function(verifier)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 ${ARGN}
    RESULT_VARIABLE code OUTPUT_VARIABLE sortie ERROR_VARIABLE sortie)
  if(NOT code EQUAL 0 OR sortie MATCHES "(^|\n)(E|W):|warning")
    message(FATAL_ERROR "${ARGN} :\n${sortie}")
  endif()
endfunction()
verifier(desktop-file-validate ${PREFIX}/share/applications/org.example.volet.desktop)
# The bus starts the installed program, under the launcher's name, which DBusActivatable asks.
file(READ ${PREFIX}/share/dbus-1/services/org.example.volet.service service)
if(NOT service STREQUAL "[D-BUS Service]\nName=org.example.volet\nExec=${PREFIX}/bin/volet\n")
  message(FATAL_ERROR "le fichier de service du bus ne démarre pas le programme installé :\n${service}")
endif()
# The completion offers the options.
execute_process(COMMAND bash -c "source '${PREFIX}/share/bash-completion/completions/volet' && COMP_WORDS=(volet --e) COMP_CWORD=1 && _volet && echo \"\${COMPREPLY[*]}\""
  OUTPUT_VARIABLE completions RESULT_VARIABLE code)
if(NOT code EQUAL 0 OR NOT completions STREQUAL "--etat --etat=cles\n")
  message(FATAL_ERROR "la complétion de bash de --e donne « ${completions} » (${code})")
endif()
# The launcher's actions, in French, each running a command word that the program takes, as
# its usage lists it.
file(READ ${PREFIX}/share/applications/org.example.volet.desktop lanceur)
foreach(action "Ouvrir;Ouvrir;--ouvrir" "Fermer;Fermer;--fermer" "Arreter;Arrêter;--arreter")
  list(GET action 0 id)
  list(GET action 1 nom)
  list(GET action 2 mot)
  string(FIND "${lanceur}" "\n[Desktop Action ${id}]\nName=${nom}\nExec=volet ${mot}\n" pos)
  string(FIND "${usage}" "\n  ${mot} " listee)
  if(pos LESS 0 OR listee LESS 0)
    message(FATAL_ERROR "action ${id} du lanceur (${pos}) ou ${mot} dans volet --help (${listee}) :\n${lanceur}")
  endif()
endforeach()
if(NOT lanceur MATCHES "\nActions=Ouvrir;Fermer;Arreter;\n")
  message(FATAL_ERROR "le lanceur ne liste pas ses actions :\n${lanceur}")
endif()
# Started over the bus where the launcher can, its Exec lines kept for those that cannot.
if(NOT lanceur MATCHES "\nDBusActivatable=true\n")
  message(FATAL_ERROR "le lanceur n'est pas DBusActivatable :\n${lanceur}")
endif()
# With the network, as a software centre checks it: a URL that cannot be fetched fails.
verifier(appstreamcli validate --pedantic ${PREFIX}/share/metainfo/org.example.volet.metainfo.xml)
# man1 is read in every locale without a page of its own: English there, French in fr.
foreach(page volet volet-sim)
  foreach(place "man1;NAME" "fr/man1;NOM")
    list(GET place 0 dossier)
    list(GET place 1 titre)
    set(chemin ${PREFIX}/share/man/${dossier}/${page}.1.gz)
    verifier(man --warnings -l -Tutf8 ${chemin})
    # And under the C locale, where man draws in ASCII: every character has a form there too.
    verifier(${CMAKE_COMMAND} -E env LANG=C LC_ALL=C man --warnings -l ${chemin})
    execute_process(COMMAND gzip -dc ${chemin} OUTPUT_VARIABLE source)
    if(NOT source MATCHES "\n\\.SH ${titre}\n")
      message(FATAL_ERROR "share/man/${dossier}/${page}.1.gz n'a pas de section ${titre}")
    endif()
  endforeach()
endforeach()
message(STATUS "installation complète dans ${PREFIX}")

# The names that docs/organisation.md gives in backticks still name something: a path (with a
# slash or an extension, and not the system's own, from /) is a file or folder of the tree,
# or the name of one; any other name (a class, a function, a control, a library or test
# target) is written in src/ or tests/, and a file's name alone (Name.h, Name.cpp) does not
# count for a class of that name. Lists every name that no longer does, and fails if there
# is one.
cmake_minimum_required(VERSION 3.25)
file(READ ${RACINE}/docs/organisation.md doc)
string(REGEX MATCHALL "`[^`\n]+`" cites "${doc}")
list(REMOVE_DUPLICATES cites)

file(GLOB_RECURSE fichiers LIST_DIRECTORIES false RELATIVE ${RACINE}
     ${RACINE}/src/* ${RACINE}/tests/* ${RACINE}/scripts/* ${RACINE}/resources/*
     ${RACINE}/packaging/* ${RACINE}/bench/* ${RACINE}/.ci/*)
set(nomsDeFichiers "")
foreach(f ${fichiers})
  get_filename_component(n ${f} NAME)
  list(APPEND nomsDeFichiers ${n})
endforeach()

set(code "")
foreach(f ${fichiers})
  if(f MATCHES "^(src|tests)/.*\\.(h|cpp|txt|cmake)$")
    file(READ ${RACINE}/${f} texte)
    string(APPEND code "\n${texte}")
  endif()
endforeach()
string(REGEX REPLACE "[A-Za-z0-9_]+\\.(h|cpp)" "" code "${code}")

set(fautes "")
foreach(cite ${cites})
  string(REGEX REPLACE "^`(.*)`$" "\\1" nom "${cite}")
  if(nom MATCHES "^/")
    continue() # the system's, not the tree's
  endif()
  if(nom MATCHES "[/.]")
    string(REGEX REPLACE "/$" "" chemin "${nom}")
    if(NOT EXISTS ${RACINE}/${chemin} AND NOT EXISTS ${RACINE}/src/${chemin}.h
       AND NOT chemin IN_LIST nomsDeFichiers)
      list(APPEND fautes "${nom} : aucun fichier ni dossier de ce nom")
    endif()
    continue()
  endif()
  if(IS_DIRECTORY ${RACINE}/${nom})
    continue()
  endif()
  # Feuille1::UpDown_Click(0): each name on the way, without the index.
  string(REGEX REPLACE "\\([^)]*\\)" "" nom "${nom}")
  string(REPLACE "::" ";" parties "${nom}")
  foreach(partie ${parties})
    if(NOT code MATCHES "(^|[^A-Za-z0-9_])${partie}([^A-Za-z0-9_]|$)")
      list(APPEND fautes "${partie} (dans ${cite}) : absent de src/ et de tests/")
    endif()
  endforeach()
endforeach()
if(fautes)
  list(JOIN fautes "\n  " texte)
  message(FATAL_ERROR "docs/organisation.md cite des noms qui n'existent plus :\n  ${texte}")
endif()

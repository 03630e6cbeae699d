# The French manual pages put a non-breaking space (groff's \~) where French typography wants
# one: before « ; », « : », « ! » and « ? », and inside guillemets, so that none starts a line
# of its own. Lists every ordinary space there, and fails if there is one.
cmake_minimum_required(VERSION 3.25)
set(fautes "")
foreach(page ${PAGES})
  file(READ ${page} texte)
  # A CMake list is split at ";": the page's own are kept as a word of their own.
  string(REPLACE ";" "<point-virgule>" texte "${texte}")
  string(REPLACE "\n" ";" lignes "${texte}")
  set(numero 0)
  foreach(ligne IN LISTS lignes)
    math(EXPR numero "${numero} + 1")
    if(ligne MATCHES "^\\.\\\\\"")
      continue() # a comment of the page's own
    endif()
    if(ligne MATCHES " (<point-virgule>|[:!?])" OR ligne MATCHES "« " OR ligne MATCHES " »")
      get_filename_component(nom ${page} NAME)
      string(REPLACE "<point-virgule>" ";" ligne "${ligne}")
      list(APPEND fautes "${nom}:${numero} : ${ligne}")
    endif()
  endforeach()
endforeach()
if(fautes)
  list(JOIN fautes "\n  " liste)
  message(FATAL_ERROR "espaces ordinaires où le français veut une espace insécable (\\~) :\n  ${liste}")
endif()

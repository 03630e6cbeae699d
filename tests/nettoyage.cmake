# After the run, what a suite left on the machine, killed before its end or after a failed
# test that could only kill the program it started: for every suite of this build that
# noted itself in NOTES (the note is named "suite-PID" and holds its folder of temporary
# files) and whose process is gone, that folder, and the locks in /run/lock whose names carry
# its PID: those of the links it named after its temporary folders
# ("LCK..com1-PID-XXXXXX"), and the lock writer's own scratch files ("….volet-PID-n").
# Nothing else is looked at; a note whose PID lives again is kept for the next run.
file(GLOB notes LIST_DIRECTORIES false ${NOTES}/*)
foreach(note ${notes})
  get_filename_component(nom ${note} NAME)
  if(NOT nom MATCHES "^[A-Za-z0-9_]+-([0-9]+)$")
    continue()
  endif()
  set(pid ${CMAKE_MATCH_1})
  if(EXISTS /proc/${pid})
    continue()
  endif()
  file(READ ${note} dossier)
  set(restes "")
  if(dossier MATCHES "^/.*/${nom}$" AND IS_DIRECTORY ${dossier})
    list(APPEND restes ${dossier})
  endif()
  file(GLOB verrous LIST_DIRECTORIES true /run/lock/LCK..*-${pid}-?????? /run/lock/LCK..*.volet-${pid}-*)
  list(APPEND restes ${verrous})
  if(restes)
    file(REMOVE_RECURSE ${restes})
    list(JOIN restes ", " liste)
    message(STATUS "restes de ${nom} retirés : ${liste}")
  endif()
  file(REMOVE ${note})
endforeach()

# Read by cpack before it builds the package: every time stamp in it is the last commit's
# (the changelog's, outside a git checkout), so that two builds of one commit give the same
# bytes. A SOURCE_DATE_EPOCH given by the caller wins.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C ${CPACK_VOLET_SOURCE} log -1 --format=%ct
    OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE code ERROR_QUIET)
  if(NOT code EQUAL 0 OR NOT date MATCHES "^[0-9]+$")
    file(TIMESTAMP ${CPACK_VOLET_SOURCE}/packaging/changelog date "%s" UTC)
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${date})
endif()

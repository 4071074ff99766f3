# The release date as the manual page (mdoc's Dd) and the changelog
# (RFC 5322) write it: KEYHEX_DATE and KEYHEX_CHANGELOG_DATE.
set(release_dates "")
foreach(form "%B %-d, %Y" "%a, %d %b %Y 12:00:00 +0000")
  execute_process(COMMAND date -u -d ${KEYHEX_RELEASE_DATE} "+${form}"
                  OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  list(APPEND release_dates "${date}")
endforeach()
list(GET release_dates 0 KEYHEX_DATE)
list(GET release_dates 1 KEYHEX_CHANGELOG_DATE)

# Read by cpack before it builds or installs anything (CPACK_PROJECT_CONFIG_FILE),
# so a package with a development address is refused at once.
execute_process(
  COMMAND bash "${CPACK_EMBERFOLD_URL_CHECK}" "${CPACK_EMBERFOLD_SITE_URL}"
  RESULT_VARIABLE ef_url_ok)
if(NOT ef_url_ok EQUAL 0)
  message(FATAL_ERROR "No package was made: the site address is not a release address (see above).")
endif()

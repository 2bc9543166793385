# Run by CPack on the staged files before the Debian package is made: Debian keeps the programs
# of games in /usr/games (its policy, which lintian holds to), while `cmake --install` puts the
# game in bin.
set(_usr "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT EXISTS "${_usr}/${CPACK_FISHGAME_BINDIR}/fishgame")
  message(FATAL_ERROR "deb_layout: no ${_usr}/${CPACK_FISHGAME_BINDIR}/fishgame")
endif()
file(MAKE_DIRECTORY "${_usr}/games")
file(RENAME "${_usr}/${CPACK_FISHGAME_BINDIR}/fishgame" "${_usr}/games/fishgame")
file(GLOB _left "${_usr}/${CPACK_FISHGAME_BINDIR}/*")
if(NOT _left)
  file(REMOVE_RECURSE "${_usr}/${CPACK_FISHGAME_BINDIR}")
endif()

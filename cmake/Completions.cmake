# Shell completion scripts, generated at build time by the built program
# itself (`vemra-connect completion <shell>`), so they always match its
# command table, and installed where each shell looks for vendor scripts:
#   bash  share/bash-completion/completions/vemra-connect
#   zsh   share/zsh/site-functions/_vemra-connect (prefix /usr:
#         share/zsh/vendor-completions, Debian's directory for packages)
#   fish  share/fish/vendor_completions.d/vemra-connect.fish
# Debian's zsh has /usr/local/share/zsh/site-functions in its default fpath
# but no /usr/local/share/zsh/vendor-completions. Debian's fish reads
# vendor_completions.d under /usr/share and under each XDG_DATA_DIRS entry,
# so below /usr/local it needs /usr/local/share in XDG_DATA_DIRS (the
# README says so); bash-completion reads /usr/local/share by default.
include(GNUInstallDirs)

option(VEMRA_COMPLETIONS "Generate and install the bash, zsh and fish completion scripts" ON)

if(VEMRA_COMPLETIONS)
  set(_vemra_completion_dir ${CMAKE_CURRENT_BINARY_DIR}/completions)
  file(MAKE_DIRECTORY ${_vemra_completion_dir})
  set(_vemra_emulator "")
  if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
    string(JOIN " " _vemra_emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
  endif()

  set(_vemra_completion_files)
  foreach(shell bash zsh fish)
    set(_out ${_vemra_completion_dir}/vemra-connect.${shell})
    add_custom_command(
      OUTPUT ${_out}
      COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:vemra-connect> -DSHELL_NAME=${shell}
              -DOUTPUT=${_out} "-DEMULATOR=${_vemra_emulator}"
              -P ${CMAKE_CURRENT_LIST_DIR}/GenerateCompletion.cmake
      DEPENDS vemra-connect ${CMAKE_CURRENT_LIST_DIR}/GenerateCompletion.cmake
      COMMENT "Generating the ${shell} completion script"
      VERBATIM)
    list(APPEND _vemra_completion_files ${_out})
  endforeach()
  add_custom_target(completions ALL DEPENDS ${_vemra_completion_files})

  install(FILES ${_vemra_completion_dir}/vemra-connect.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME vemra-connect)
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(_vemra_zsh_dir ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
  else()
    set(_vemra_zsh_dir ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)
  endif()
  install(FILES ${_vemra_completion_dir}/vemra-connect.zsh
          DESTINATION ${_vemra_zsh_dir}
          RENAME _vemra-connect)
  install(FILES ${_vemra_completion_dir}/vemra-connect.fish
          DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d
          RENAME vemra-connect.fish)
endif()

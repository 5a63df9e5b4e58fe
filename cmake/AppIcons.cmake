# The product's icons in the build folder. The icon is drawn once, in
# assets/app_icon/translation.svg; its PNG sizes are rendered from it at
# build time by rsvg-convert (Debian's librsvg2-bin).
find_program(RSVG_CONVERT rsvg-convert)
if(NOT RSVG_CONVERT)
  message(FATAL_ERROR "rsvg-convert is missing (Debian package librsvg2-bin): run scripts/setup")
endif()

# st_render_icon(SVG SIZE PNG): the drawing rendered square at SIZE pixels.
function(st_render_icon svg size png)
  get_filename_component(dir ${png} DIRECTORY)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --format png --output ${png} ${svg}
    DEPENDS ${svg}
    COMMENT "Rendering the icon at ${size} px"
    VERBATIM)
endfunction()

# st_app_icons(): assets/app_icon beside the programs, as an installation
# has it (the installer's archive takes assets/ whole): every file of the
# source's assets/app_icon (the drawing and the support picture among them),
# translation.png, the windows' icon, and the hicolor theme's files, which
# the installer copies into the user's icon theme.
function(st_app_icons)
  set(src ${CMAKE_SOURCE_DIR}/assets/app_icon)
  set(out ${CMAKE_BINARY_DIR}/assets/app_icon)
  set(drawing ${src}/translation.svg)
  # The icon's name in the theme: installation::themeIconName.
  set(theme_name com.simultalk)

  set(outputs "")
  file(GLOB shipped CONFIGURE_DEPENDS RELATIVE ${src} ${src}/*)
  foreach(f ${shipped})
    add_custom_command(OUTPUT ${out}/${f}
      COMMAND ${CMAKE_COMMAND} -E copy ${src}/${f} ${out}/${f}
      DEPENDS ${src}/${f}
      VERBATIM)
    list(APPEND outputs ${out}/${f})
  endforeach()

  # The windows' icon: big enough for a task switcher, small enough to hand
  # every window cheaply.
  st_render_icon(${drawing} 64 ${out}/translation.png)
  list(APPEND outputs ${out}/translation.png)
  foreach(size 16 22 24 32 48 64 128 256)
    set(file ${out}/hicolor/${size}x${size}/apps/${theme_name}.png)
    st_render_icon(${drawing} ${size} ${file})
    list(APPEND outputs ${file})
  endforeach()
  set(scalable ${out}/hicolor/scalable/apps/${theme_name}.svg)
  add_custom_command(OUTPUT ${scalable}
    COMMAND ${CMAKE_COMMAND} -E copy ${drawing} ${scalable}
    DEPENDS ${drawing}
    VERBATIM)
  list(APPEND outputs ${scalable})

  add_custom_target(app_icons ALL DEPENDS ${outputs})
  # The archives that carry assets/ are made again when one of these changes.
  set_property(GLOBAL PROPERTY ST_ASSET_FILES ${outputs})
endfunction()

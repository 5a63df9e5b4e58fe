# Links assets/fonts and assets/disFonts in the build folder (beside the
# programs) to the Noto files that serve under the names the font set-up
# searches. A missing system file is skipped: the toolkit falls back on its
# own search path.
set(noto /usr/share/fonts/truetype/noto)
set(notocjk /usr/share/fonts/opentype/noto)
set(interface_fonts
  "NotoSansCJKsc-Regular.otf=${notocjk}/NotoSansCJK-Regular.ttc"
  "NotoSansCJKsc-Regular.ttf=${notocjk}/NotoSansCJK-Regular.ttc"
  "NotoSansCJKsc-Bold.otf=${notocjk}/NotoSansCJK-Bold.ttc"
  "NotoSans-Regular.ttf=${noto}/NotoSans-Regular.ttf"
  "NotoSans-Bold.ttf=${noto}/NotoSans-Bold.ttf"
  "NotoSans-Italic.ttf=${noto}/NotoSans-Italic.ttf"
  "NotoSans-BoldItalic.ttf=${noto}/NotoSans-BoldItalic.ttf"
  "NotoSansArabic-Regular.ttf=${noto}/NotoSansArabic-Regular.ttf"
  "NotoSansThai-Regular.ttf=${noto}/NotoSansThai-Regular.ttf"
  "NotoSansDevanagari-Regular.ttf=${noto}/NotoSansDevanagari-Regular.ttf"
  "NotoSansMyanmar-Variable.ttf=${noto}/NotoSansMyanmar-Regular.ttf"
  "NotoSansKhmer-Variable.ttf=${noto}/NotoSansKhmer-Regular.ttf"
  "NotoColorEmoji.ttf=${noto}/NotoColorEmoji.ttf"
  "MaterialIcons-Regular.ttf=/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"
  "DejaVuSansMono.ttf=/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf")
set(display_fonts
  "NotoSans-Bold.ttf=${noto}/NotoSans-Bold.ttf"
  "NotoSansCJKsc-Bold.otf=${notocjk}/NotoSansCJK-Bold.ttc"
  "NotoSansThai-Bold.ttf=${noto}/NotoSansThai-Bold.ttf"
  "NotoSansArabic-Bold.ttf=${noto}/NotoSansArabic-Bold.ttf"
  "NotoSansDevanagari-Bold.ttf=${noto}/NotoSansDevanagari-Bold.ttf"
  "NotoSansMyanmar-Bold.ttf=${noto}/NotoSansMyanmar-Bold.ttf"
  "NotoSansKhmer-Bold.ttf=${noto}/NotoSansKhmer-Bold.ttf")

function(st_link_fonts folder)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/assets/${folder})
  foreach(entry ${ARGN})
    string(REPLACE "=" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 source)
    set(dest ${CMAKE_BINARY_DIR}/assets/${folder}/${name})
    if(EXISTS ${source} AND NOT EXISTS ${dest})
      file(CREATE_LINK ${source} ${dest} SYMBOLIC)
    endif()
  endforeach()
endfunction()
st_link_fonts(fonts ${interface_fonts})
st_link_fonts(disFonts ${display_fonts})

# Which room of the window side may include which. One row per room of
# internal/ui: the room, then the rooms it may include besides itself. A room
# marked "toolkit" may also include the GUI toolkit and GL; every other room
# of internal/ui links neither. A folder of internal/ui without a row fails
# the check, so a new room states its place here.
#
#   room         may include                                  toolkit
#   runtime      -                                             no
#   subtitles    runtime                                       no
#   app          runtime subtitles                             no
#   look         runtime                                       yes
#   overlay      runtime look                                  yes
#   recognition  runtime subtitles app                         no
#   translation  runtime subtitles app                         no
#   live         runtime subtitles app recognition translation no
#   stream       runtime overlay                               no
#   windows      runtime overlay stream                        yes
#   display      runtime subtitles app look overlay stream windows translation   yes
#   console      runtime subtitles app look overlay recognition translation live  yes
#   account      runtime subtitles app look recognition translation live console  yes
#   meeting      runtime subtitles app look recognition translation live console  yes
#   script       runtime subtitles app recognition translation live  no
#   scriptwindow runtime look script                           yes
#   shell        every room above                              yes
#
# Outside internal/ui: the packages of internal/ include neither internal/ui
# nor the toolkit nor GL, and the toolkit includes only internal/core.
set(ST_ROOM_RULES
  "runtime;;no"
  "subtitles;runtime;no"
  "app;runtime subtitles;no"
  "look;runtime;yes"
  "overlay;runtime look;yes"
  "recognition;runtime subtitles app;no"
  "translation;runtime subtitles app;no"
  "live;runtime subtitles app recognition translation;no"
  "stream;runtime overlay;no"
  "windows;runtime overlay stream;yes"
  "display;runtime subtitles app look overlay stream windows translation;yes"
  "console;runtime subtitles app look overlay recognition translation live;yes"
  "account;runtime subtitles app look recognition translation live console;yes"
  "meeting;runtime subtitles app look recognition translation live console;yes"
  "script;runtime subtitles app recognition translation live;no"
  "scriptwindow;runtime look script;yes"
  "shell;runtime subtitles app look overlay stream windows recognition translation live display console account meeting script scriptwindow;yes"
)

# The small programs beside the main one link no room of internal/ui:
# only internal/installation, internal/update, internal/platform, internal/core
# and the toolkit. One row per folder under cmd/; the check refuses any
# include of internal/ui from them.
set(ST_SMALL_PROGRAMS
  "installer"
  "updater"
  "uninstaller"
  "legacy_launcher"
  "picture_drawer"
)

# Writes the machine-readable Debian copyright file from the program's licence
# and the font licence the build took from the distribution.
#   cmake -DLICENSE=... -DOFL=... -DHOMEPAGE=... -DOUTPUT=... -P copyright.cmake

# A licence text as a copyright-file paragraph body: each line indented by one
# space, empty lines as " .".
function(_indent file result)
  file(STRINGS ${file} lines ENCODING UTF-8)
  set(text "")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" stripped)
    if(stripped STREQUAL "")
      string(APPEND text " .\n")
    else()
      string(APPEND text " ${line}\n")
    endif()
  endforeach()
  set(${result} "${text}" PARENT_SCOPE)
endfunction()

_indent(${LICENSE} mit)
_indent(${OFL} ofl)
file(WRITE ${OUTPUT} "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Kelvora
Source: ${HOMEPAGE}

Files: *
Copyright: 2026 The Kelvora developers
License: MIT

Files: fonts/NotoSansDevanagariUI-*.ttf
Copyright: 2010-2020 Google Inc. and Google LLC
Comment: The two font faces are served to the program's pages from inside
 /usr/bin/kelvora; they come from Debian's fonts-noto-ui-core and
 fonts-noto-ui-extra packages.
License: OFL-1.1

License: MIT
${mit}
License: OFL-1.1
${ofl}")

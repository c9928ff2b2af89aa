# cmake -DSOURCE=text -DTARGET=copy -P crlf_lines.cmake
#
# Copies a text file with Windows line ends: every line ends with CR LF (a
# line that had them already keeps one CR), so that any Windows editor shows
# the README and the manual pages of the ZIP as lines.
file(READ "${SOURCE}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${TARGET}" "${text}")

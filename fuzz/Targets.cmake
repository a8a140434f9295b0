# The fuzz targets: fuzz/fuzz_<name>.cpp holds fuzzOne, fuzz/corpus/<name>/
# the inputs that reached new code.
set(NCORVEX_FUZZ_TARGETS
  settings
  linebreaks
  prepare
  capture
  xmodem_reply
  mp32_receive
  loopback)
set(NCORVEX_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})

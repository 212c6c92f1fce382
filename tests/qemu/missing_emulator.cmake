# Stands in for an emulated test when the emulator is missing: fails, saying why.
message(FATAL_ERROR "${MESSAGE}")

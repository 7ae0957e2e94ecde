# Writes OUT, a C++ source that holds the bytes of PAGE (the command reference) as
# korva::host::CommandsPage() answers them: korva-host's help reads the page itself, not a copy of
# its text kept in the sources.
file(READ "${PAGE}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
# A line break every 16 bytes keeps the generated lines short.
string(REGEX REPLACE "(('[^']+',){16})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUT}.tmp"
  "// Generated from ${PAGE} by host/embed_page.cmake: do not edit.\n"
  "#include \"host/commands_page.h\"\n\n"
  "namespace korva::host {\n\n"
  "namespace {\n"
  "const char kPage[] = {\n${bytes}'\\0'};\n"
  "}  // namespace\n\n"
  "std::string_view CommandsPage() { return std::string_view(kPage, ${size}); }\n\n"
  "}  // namespace korva::host\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")

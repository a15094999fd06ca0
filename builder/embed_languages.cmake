# Writes OUT: a C++ source holding every builder/languages/*.toml file of DIR as a raw string literal, so the
# builder carries its languages with it and finds them by name.
file(GLOB files "${DIR}/*.toml")
list(SORT files)
set(out "// Generated from builder/languages/*.toml by embed_languages.cmake: do not edit.\n")
string(APPEND out "#include \"builder/default_messages.h\"\n\nextern const BuiltInLanguage kBuiltInLanguages[] = {\n")
foreach(f IN LISTS files)
  get_filename_component(name "${f}" NAME_WE)
  file(READ "${f}" text)
  string(APPEND out "    {\"${name}\", R\"bwlanguage(${text})bwlanguage\"},\n")
endforeach()
string(APPEND out "    {nullptr, nullptr},\n};\n")
file(WRITE "${OUT}.tmp" "${out}")
# Only a changed text touches the output, so an unchanged language set rebuilds nothing.
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${OUT}.tmp" "${OUT}")

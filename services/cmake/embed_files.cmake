# Writes a C++ source holding files as (name, text) pairs, in name order: the migrations
# (name = file name) or the seed rows (name = path under services/seed).
#   -DOUT=<file.cpp> -DFUNCTION=<name> -DBASE=<folder> "-DFILES=<list>"
set(content "// Generated from services/; do not edit.\n#include \"core/migrations.h\"\n\nnamespace talmeris {\nconst std::vector<EmbeddedMigration>& ${FUNCTION}() {\n  static const std::vector<EmbeddedMigration> all = {\n")
list(SORT FILES)
foreach(f IN LISTS FILES)
  file(RELATIVE_PATH name "${BASE}" "${f}")
  file(READ "${f}" text)
  string(FIND "${text}" ")embedded_file\"" bad)
  if(NOT bad EQUAL -1)
    message(FATAL_ERROR "${name} contains the embedding delimiter")
  endif()
  string(APPEND content "    {\"${name}\", R\"embedded_file(${text})embedded_file\"},\n")
endforeach()
string(APPEND content "  };\n  return all;\n}\n}  // namespace talmeris\n")
file(WRITE "${OUT}.tmp" "${content}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")

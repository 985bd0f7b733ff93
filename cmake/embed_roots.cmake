# Turns the pinned PEM root bundle into a C++ source file.
file(READ ${INPUT} PEM)
file(WRITE ${OUTPUT} "// Generated from the pinned root bundle; do not edit.\n#include <string_view>\nnamespace https {\nextern const std::string_view EMBEDDED_ROOTS_PEM;\nconst std::string_view EMBEDDED_ROOTS_PEM = R\"PEM(${PEM})PEM\";\n}  // namespace https\n")

# Flags and Qt defines shared by every target of the project.
add_library(qf_common_config INTERFACE)
target_compile_options(qf_common_config INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers -Werror)
target_compile_definitions(qf_common_config INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CONTEXTLESS_CONNECT
  QT_NO_KEYWORDS
)

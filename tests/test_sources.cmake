# The sources of the unit-test programs, one list per suite, relative to
# tests/: the Linux build (tests/CMakeLists.txt) and the Windows build
# (tests/windows/CMakeLists.txt) both read them, so a new test file is
# listed here once.

# Tests that need a pseudo-terminal or libvterm: the POSIX terminal only.
set(brivola_console_tests_pty_sources
  console/screen/render_test.cpp
  console/terminal/terminal_test.cpp)
# Tests of the Windows console's own files: the Windows build only.
set(brivola_console_tests_windows_sources
  console/terminal/console_records_windows_test.cpp)
set(brivola_console_tests_sources
  console/base/shown_text_test.cpp
  console/base/state_test.cpp
  console/base/unicode_text_test.cpp
  console/base/user_files_test.cpp
  console/base/wait_set_test.cpp
  console/editor/get_test.cpp
  console/editor/hot_keys_test.cpp
  console/editor/read_modal_test.cpp
  console/errors/alert_test.cpp
  console/errors/error_report_test.cpp
  console/errors/error_test.cpp
  console/errors/internal_error_test.cpp
  console/keyboard/key_decoder_test.cpp
  console/keyboard/key_events_test.cpp
  console/keyboard/idle_wait_test.cpp
  console/keyboard/keyboard_test.cpp
  console/keyboard/typed_batch_test.cpp
  console/screen/colour_test.cpp
  console/screen/fit_layout_test.cpp
  console/screen/screen_ops_test.cpp
  console/screen/small_window_test.cpp
  console/timed/timed_key_test.cpp)
set(brivola_config_tests_sources
  config/host_list_test.cpp
  config/option_files_test.cpp
  config/setting_table_test.cpp
  config/settings_test.cpp)
set(brivola_store_tests_sources
  store/commit_wait_test.cpp
  store/connect_plan_test.cpp
  store/connection_test.cpp
  store/convert_test.cpp
  store/failure_test.cpp
  store/network_test.cpp
  store/ownership_test.cpp
  store/password_reach_test.cpp
  store/plans_test.cpp
  store/result_test.cpp
  store/server_list_test.cpp
  store/statements_test.cpp
  store/tls_test.cpp)
# The waiting connection beside the chat's: POSIX only (on Windows the
# library cannot wait without blocking, and push is the look there).
set(brivola_chat_tests_posix_sources
  chat/push_wait_test.cpp)
set(brivola_chat_tests_sources
  chat/chat_driver.cpp
  chat/chat_flow_test.cpp
  chat/desktop_notify_test.cpp
  chat/end_report_test.cpp
  chat/extra_columns_test.cpp
  chat/failover_test.cpp
  chat/fit_screen_test.cpp
  chat/layout_test.cpp
  chat/live_check_test.cpp
  chat/push_policy_test.cpp
  chat/login_test.cpp
  chat/mention_test.cpp
  chat/nick_colour_test.cpp
  chat/notice_line_test.cpp
  chat/read_line_test.cpp
  chat/read_mark_test.cpp
  chat/unread_test.cpp
  chat/room_count_test.cpp
  chat/script_text_test.cpp
  chat/server_wait_test.cpp)

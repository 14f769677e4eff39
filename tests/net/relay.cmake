# Tests of the relay connection (against a real TLS WebSocket relay on 127.0.0.1) and of the local
# echo server. Both run threads, so they also run under ThreadSanitizer. The cases that send a
# message of the size limit keep the relay's thread and the connection's busy at once, for seconds
# under the sanitizers: two processors each.
tb_test(net_relay_connection_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/relay_connection_test.cpp
        LIBS net tbrelay hostsim LABELS threads PROCESSORS 2 HEAVY "*SizeLimit*")
add_dependencies(tb_threaded_tests net_relay_connection_test)

tb_test(net_echo_server_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/echo_server_test.cpp
        LIBS net LABELS threads)
add_dependencies(tb_threaded_tests net_echo_server_test)

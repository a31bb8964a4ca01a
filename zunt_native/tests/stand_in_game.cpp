// Stand-in game libraries for the hot-reload tests: they load and export
// get_game, and differ in one text (ZUNT_STAND_IN_GAME_NAME), so that a test
// can tell which one a copy came from. Their get_game is never called (the
// recording runtime does not load games).
#ifndef ZUNT_STAND_IN_GAME_NAME
#error "ZUNT_STAND_IN_GAME_NAME must be set"
#endif

extern "C" __attribute__((visibility("default"))) const char zunt_stand_in_game_name[] =
    ZUNT_STAND_IN_GAME_NAME;

extern "C" __attribute__((visibility("default"))) void* get_game() {
    return nullptr;
}

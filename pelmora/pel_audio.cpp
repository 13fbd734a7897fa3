// The older console's sound as mixer source 3.
#include "pelmora/pel_local.h"

void pel_audio_init(void) {}
void pel_audio_command(int) {}
void pel_audio_jingle(int) {}
void pel_audio_stop_music(void) {}
void pel_audio_fade(float, u32, int) {}
int pel_audio_fading_out(void) {
    return 0;
}
void pel_audio_seek(int) {}
void pel_audio_pause(int) {}
void pel_audio_speed_up(int) {}
int pel_audio_music(void) {
    return 0;
}
int pel_audio_sfx_playing(void) {
    return 0;
}
void pel_audio_reset(void) {}
void pel_audio_set_output(int) {}
void pel_audio_offline(int) {}
void pel_audio_render_raw(s32 *, u32) {}
void pel_audio_render(s32 *, u32) {}
int pel_lowpass_want(void) {
    return 0;
}
void pel_audio_probe_get(pel_audio_probe *) {}
pel_musq *pel_audio_driver_for_test(void) {
    return nullptr;
}
void pel_audio_shortcuts_for_test(int) {}
void pel_audio_forget_for_test(void) {}

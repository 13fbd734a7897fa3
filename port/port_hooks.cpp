// The port's hooks: the act view's widescreen answers from render_port.cpp, the extended
// edition's rules, super form, progress and HUD, the region hooks, the save page, the sound
// test and the title music from their files, the others answering as the normal game; and the
// port's answers to the older look's calls up.
#include "port/port_hooks.h"

#include "port/port.h"
#include "port/port_local.h"
#include "port/quilt.h"
#include "port/save_draw.h"
#include "port/wide_local.h"

#include "game/runtime/port_calls.h"
#include "host/mem.h"
#include "pelmora/pel_up_calls.h"

namespace {

constexpr auto answer_port_ashen_keep_sounds = homing_ashen_keep_sounds;
constexpr auto answer_port_cd_jingle = region_cd_jingle;
constexpr auto answer_port_credits_roll = credits_roll;
constexpr auto answer_port_demo_time = region_demo_time;
constexpr auto answer_port_homing_frame = homing_frame;
constexpr auto answer_port_homing_pair = homing_pair;
constexpr auto answer_port_island_view = iw_island_view;
constexpr auto answer_port_jp_title_cheat = region_jp_title_cheat;
constexpr auto answer_port_level_loaded = region_level_loaded;
constexpr auto answer_port_menu_abandon = region_menu_abandon;
constexpr auto answer_port_menu_view = tw_menu_view;
constexpr auto answer_port_mono = region_mono;
constexpr auto answer_port_pause_view = rport_pause_view;
constexpr auto answer_port_planes_refill = rport_planes_refill;
constexpr auto answer_port_planes_shown = rport_planes_shown;
constexpr auto answer_port_pool_miss_x = rport_pool_miss_x;
constexpr auto answer_port_pool_scan = rport_pool_scan;
constexpr auto answer_port_quor_logo = region_quor_logo;
constexpr auto answer_port_results_abort = region_results_abort;
constexpr auto answer_port_results_view = rw_results_view;
constexpr auto answer_port_rp_act_clear = rp_act_clear;
constexpr auto answer_port_rp_challenge = rp_challenge;
constexpr auto answer_port_rp_challenge_results = rp_challenge_results;
constexpr auto answer_port_rp_death = rp_death;
// The game does not use the answer (the next start takes it from the save page's choice).
void answer_port_rp_ending_done(void) {
    rp_ending_done();
}
constexpr auto answer_port_rp_game_over = rp_game_over;
constexpr auto answer_port_rp_give_up = rp_give_up;
constexpr auto answer_port_rp_level_fixups = rp_level_fixups;
// The extended edition's act map between acts (rpmap.cpp).
constexpr auto answer_port_rp_map = rpmap_show;
constexpr auto answer_port_rp_map_wanted = rpmap_wanted;
constexpr auto answer_port_rp_minute_frames = rp_minute_frames;
constexpr auto answer_port_rp_par_time = rp_par_time;
constexpr auto answer_port_rp_restart_time = rp_restart_time;
constexpr auto answer_port_rp_resume = rp_resume;
constexpr auto answer_port_rp_resume_take = rp_resume;
constexpr auto answer_port_rp_resume_time = rp_resume_time;
constexpr auto answer_port_rp_score_cap = rp_score_cap;
constexpr auto answer_port_rp_score_shown = rp_score_shown;
constexpr auto answer_port_rp_start_point = rp_start_point;
constexpr auto answer_port_rp_super_message = rp_super_message;
constexpr auto answer_port_rp_time_bonus = rp_time_bonus;
constexpr auto answer_port_rp_time_cap = rp_time_cap;
constexpr auto answer_port_rp_time_shown = rp_time_shown;
void answer_port_save_act_clear(void) {
    save_act_clear();
}
constexpr auto answer_port_save_menu_done = save_menu_done;
constexpr auto answer_port_save_menu_open = save_menu_open;
constexpr auto answer_port_save_menu_page = save_menu_page;
constexpr auto answer_port_save_menu_slide = save_menu_slide;
void answer_port_save_special(int won) {
    save_special(won);
}
constexpr auto answer_port_set_act_view = rport_set_act_view;
constexpr auto answer_port_set_cd_jingle = region_set_cd_jingle;
constexpr auto answer_port_set_level_loaded = region_set_level_loaded;
constexpr auto answer_port_set_logo_view = rport_set_logo_view;
constexpr auto answer_port_sky_view = sw_sky_view;
constexpr auto answer_port_sound_request = region_sound_request;
constexpr auto answer_port_sound_request_start = region_sound_request_start;
constexpr auto answer_port_sound_test = sound_test_page;
constexpr auto answer_port_start_zone = region_start_zone;
constexpr auto answer_port_title_music = title_music_hook;
constexpr auto answer_port_title_music_carry = title_music_carry;
constexpr auto answer_port_title_view = tw_title_view;
constexpr auto answer_port_wide_blocks = rport_wide_blocks;

// The level objects: the act view's margins decide which may keep running there; the
// extended edition's medals from rp_rules.cpp, its crab and shadow hider.
constexpr auto answer_port_wide_art_scan = rport_wide_art_scan;
constexpr auto answer_port_wide_cull = rport_wide_cull;
constexpr auto answer_port_obj_done = rport_obj_done;
constexpr auto answer_port_dma_reserve = rport_dma_reserve;
constexpr auto answer_port_rp_crab = rp_crab;
constexpr auto answer_port_rp_crab_desc = rp_crab_desc;
constexpr auto answer_port_rp_shadow_cell = rp_shadow_cell;
// The zone scripts' act changes: the zone-7 passages and the zone-6 gimmick's kept state.
constexpr auto answer_port_rp_wall_open = rp_wall_open;
constexpr auto answer_port_rp_cw2_init = rp_cw2_init;
constexpr auto answer_port_rp_cw2_frame = rp_cw2_frame;
// The extra width on each side (title card, sprite building).
constexpr auto answer_port_wide_extra = rport_wide_extra;

// The frame's sprite building: the margins, the attract demo's frozen copies and the extended
// edition's HUD.
constexpr auto answer_port_demo_narrow = rport_demo_narrow;
constexpr auto answer_port_sprites_drawn = rport_sprites_drawn;
constexpr auto answer_port_obj_margin = rport_obj_margin;
constexpr auto answer_port_rp_hud = rp_hud;
// The game does not use the answer.
void answer_port_rp_hud_room(void) {
    rp_hud_room();
}
// The bird locator (rp_acts.cpp).
constexpr auto answer_port_rp_no_twibbo_hud = rp_no_twibbo_hud;
constexpr auto answer_port_rp_twibbo_locate = rp_twibbo_locate;
constexpr auto answer_port_rp_twibbo_bounce = rp_twibbo_bounce;
constexpr auto answer_port_rp_twibbo_arrow = rp_twibbo_arrow;
constexpr auto answer_port_rp_twibbo_delay = rp_twibbo_delay;
// The sprite objects' hooks: the edition's switch and the bird locator's bookkeeping.
int answer_port_rp_on(void) {
    return rp_on();
}
constexpr auto answer_port_rp_sprobj_count = rp_sprobj_count;
constexpr auto answer_port_rp_sprobj_record = rp_sprobj_record;
constexpr auto answer_port_rp_sprobj_reset = rp_sprobj_reset;
constexpr auto answer_port_wide_run = rport_wide_run;
// The level rings: the margins' extra columns; a column's index byte, none outside the index.
constexpr auto answer_port_ring_cols = rport_ring_cols;
constexpr auto answer_port_ring_column = rport_ring_column;
// The player's hooks: the improved homing attack (homing_plus.cpp).
constexpr auto answer_port_homing_box = homing_box;
constexpr auto answer_port_homing_box_bounce = homing_box_bounce;
constexpr auto answer_port_homing_box_hit = homing_box_hit;
constexpr auto answer_port_homing_landed = homing_landed;
constexpr auto answer_port_homing_steer = homing_steer;
// The gimmicks' launches end a spring's carried speed just after landing.
constexpr auto answer_port_homing_spring = homing_spring;
// The hero's collisions and hurts: the challenge's frozen exit and its time over.
constexpr auto answer_port_rp_challenge_frozen = rp_challenge_frozen;
constexpr auto answer_port_homing_bounce = homing_bounce;
constexpr auto answer_port_rp_time_over = rp_time_over;
// The hero's items, shield and homing attack: the improved homing attack.
constexpr auto answer_port_homing_aim = homing_aim;
constexpr auto answer_port_homing_plus = homing_plus;
constexpr auto answer_port_homing_sfx = homing_sfx;
// A stomp on a boss during an improved homing attack bounces the hero.
constexpr auto answer_port_homing_boss_bounce = homing_boss_bounce;
// The orbiting enemy's satellite: parked in the extended edition's first act.
constexpr auto answer_port_rp_orbit_park = rp_orbit_park;

// The extended edition's rules and super form (rp_rules.cpp, rp_super.cpp): each answers as
// the normal game while the edition is off.
constexpr auto answer_port_rp_act_exit = rp_act_exit;
constexpr auto answer_port_rp_act_start = rp_act_start;
constexpr auto answer_port_rp_boss_camera = rp_boss_camera;
constexpr auto answer_port_rp_box_no_crush = rp_box_no_crush;
constexpr auto answer_port_rp_box_owner = rp_box_owner;
constexpr auto answer_port_rp_box_step = rp_box_step;
constexpr auto answer_port_rp_camera_look = rp_camera_look;
constexpr auto answer_port_rp_extra_life = rp_extra_life;
constexpr auto answer_port_rp_hurt_recover = rp_hurt_recover;
constexpr auto answer_port_rp_hurt_sound = rp_hurt_sound;
constexpr auto answer_port_rp_level_frame = rp_level_frame;
constexpr auto answer_port_rp_lives_max = rp_lives_max;
constexpr auto answer_port_rp_medal = rp_medal;
constexpr auto answer_port_rp_medal_init = rp_medal_init;
constexpr auto answer_port_rp_medal_scan = rp_medal_scan;
constexpr auto answer_port_rp_move_constants = rp_move_constants;
constexpr auto answer_port_rp_player_init = rp_player_init;
constexpr auto answer_port_rp_pre_player = rp_pre_player;
constexpr auto answer_port_rp_ring_life = rp_ring_life;
constexpr auto answer_port_rp_roll = rp_roll;
constexpr auto answer_port_rp_shoes_hazard = rp_shoes_hazard;
constexpr auto answer_port_rp_shoes_hit = rp_shoes_hit;
constexpr auto answer_port_rp_shoes_slope = rp_shoes_slope;
constexpr auto answer_port_rp_special_stage = rp_special_stage;
constexpr auto answer_port_rp_ss_emerald = rp_ss_emerald;
constexpr auto answer_port_rp_stomp_bounce = rp_stomp_bounce;
constexpr auto answer_port_rp_stomp_window = rp_stomp_window;
constexpr auto answer_port_rp_super = rp_super;
constexpr auto answer_port_rp_super_trail = rp_super_trail;
constexpr auto answer_port_rp_turn_rate = rp_turn_rate;
constexpr auto answer_port_rp_twibbo_hit = rp_twibbo_hit;
constexpr auto answer_port_rp_wall_slide = rp_wall_slide;
constexpr auto answer_port_rp_win = rp_win;

// The older look's calls up (pelmora/pel_up_calls.inc): the menu hint, the save page's views and
// rules, the sound test's lists, the quilted boards, the margin planner, the extended edition's
// switch and the act map's state and rules.
constexpr auto answer_pel_up_menu_hint_frame = menu_hint_frame;
constexpr auto answer_pel_up_menu_hint_get = menu_hint_get;
int answer_pel_up_quilt_board(const pel_quilt_source *p, u8 *out, s32 w, s32 h, u32 seed) {
    const quilt_src src = {p->pixels,   p->width,    p->height,    p->palette,
                           p->margin_l, p->margin_r, p->margin_t,  p->margin_b,
                           p->patch,    p->overlap,  p->tolerance, p->repeat_penalty};
    return quilt_board(&src, out, w, h, seed);
}
constexpr auto answer_pel_up_rp_on = rp_on;
constexpr auto answer_pel_up_rp_percent = rp_percent;
const rp_state *answer_pel_up_rp_run(void) {
    return &g_rp;
}
constexpr auto answer_pel_up_rp_zone_emerald = rp_zone_emerald;
constexpr auto answer_pel_up_rpmap_challenge_mark = rpmap_challenge_mark;
// The choice menu's label i and its x position in dots; null past the list.
const char *answer_pel_up_rpmap_choice(int i, s32 *x) {
    if (i < 0 || i >= RPMAP_CHOICES) return nullptr;
    *x = rpmap_choice_x[i];
    return rpmap_choice[i];
}
constexpr auto answer_pel_up_rpmap_now = rpmap_now;
constexpr auto answer_pel_up_rpmap_scroll_zone = rpmap_scroll_zone;
constexpr auto answer_pel_up_rpmap_zone_in_sight = rpmap_zone_in_sight;
constexpr auto answer_pel_up_rpmap_zone_last = rpmap_zone_last;
constexpr auto answer_pel_up_save_card_ring = save_card_ring;
constexpr auto answer_pel_up_save_card_run_frame = save_card_run_frame;
constexpr auto answer_pel_up_save_card_wait_frame = save_card_wait_frame;
constexpr auto answer_pel_up_save_craft_view = save_craft_view_get;
constexpr auto answer_pel_up_save_menu_card = save_menu_card;
constexpr auto answer_pel_up_save_menu_slide = save_menu_slide;
constexpr auto answer_pel_up_save_menu_view = save_menu_view_get;
constexpr auto answer_pel_up_save_new_game = save_new_game;
constexpr auto answer_pel_up_sound_test_view = sound_test_view_get;
constexpr auto answer_pel_up_wide_plan_menu = wide_planner_pel_menu;
constexpr auto answer_pel_up_wide_plan_movie = wide_planner_pel_movie;

} // namespace

void port_hooks_install(void) {
#define PORT_HOOK(ret, name, params, args) g_port_calls.name = answer_##name;
#define PEL_HOOK(ret, name, params, args)
#define APP_HOOK(ret, name, params, args)
#include "game/runtime/port_calls.inc"
#undef PORT_HOOK
#undef PEL_HOOK
#undef APP_HOOK
}

void port_pel_calls_install(void) {
#define PEL_UP_CALL(ret, name, params, args) g_pel_up_calls.name = answer_##name;
#include "pelmora/pel_up_calls.inc"
#undef PEL_UP_CALL
}

void port_hooks_reset_for_test(void) {
    rport_reset_for_test();
    rp_rules_reset_for_test();
    rp_progress_reset_for_test();
    rp_locator_reset();
    region_load();
    region_sound_reset_for_test();
    homing_sound_reset_for_test();
    homing_plus_reset_for_test();
    sound_test_reset_for_test();
    title_music_reset_for_test();
}

/* colour_follower.c - example: finds a red box with the camera and drives to
 * it, stopping in front of it, facing it.
 *
 *     scripts/run.sh --world sim/worlds/redbox.world examples/colour_follower
 *     TALVIK_ROOT=DIR build/bin/colour_follower [SECONDS]      (default 30)
 *
 * Each step looks at a new 160 x 120 frame for red pixels. With none in view
 * it turns on the spot by a fixed angle to search (it never drives forward
 * without the box in view). With the box in view it turns towards the red
 * pixels' mean column, and once facing it drives a short straight towards it,
 * never further than the front distance sensor leaves free, until the sensor
 * reads STOP_MM (40 mm: the robot's centre 130 mm from the box). Every motion is a manoeuvre the board ends by itself
 * (a turn of at most 45 degrees, a straight of at most 150 mm), and the program waits for each within a bound and stops
 * the robot on every ending. Exit status: 0 stopped in front of the box, 1 not found within the time, 2 a failure
 * (camera, board). Depends on: the camera module, the PSD sensors, v-omega driving.
 */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "talvik.h"

#define WIDTH 160
#define HEIGHT 120
#define FRONT_PSD 2   /* the HDT file's second PSD: ahead */
#define STOP_MM 40    /* the front sensor's reading to stop at (the gap from the rim to the box) */
#define NEAR_MM 10    /* a reading this close to STOP_MM is there: no creeping the last mm */
#define MIN_RED 12    /* red pixels that make a box in view */
#define FACING_DEG 2  /* the box's bearing within which it counts as straight ahead */
#define VIEW_DEG 60   /* the camera's field of view, across the frame */
#define SEARCH_DEG 30 /* one turn of the search */
#define STEP_MM 150   /* the longest straight towards the box */
#define SPEED 200     /* mm/s */
#define TURN_SPEED 90 /* degrees/s */

static volatile sig_atomic_t stop_asked = 0;

static void on_signal(int s)
{
    (void)s;
    stop_asked = 1;
}

static double now_s(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

/* A pixel reads as red: strong red, little green and blue. */
static int is_red(const unsigned char* p)
{
    return p[0] > 100 && p[0] > 2 * p[1] && p[0] > 2 * p[2];
}

/* The red pixels of the frame: their count and mean column. */
static int find_red(const unsigned char* rgb, double* column)
{
    long sum = 0;
    int n = 0;
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x)
            if (is_red(rgb + ((size_t)y * WIDTH + (size_t)x) * 3)) {
                sum += x;
                ++n;
            }
    *column = n > 0 ? (double)sum / n : 0;
    return n;
}

/* Waits for the running manoeuvre to end, at most `limit` s; then stops the robot
 * whatever happened. 0 when it ended, 1 otherwise. */
static int wait_done(double limit)
{
    double end = now_s() + limit;
    int status = VW_MOVING;
    while (now_s() < end && !stop_asked) {
        status = VWStatus();
        if (status != VW_MOVING) break;
        struct timespec pause = {0, 20 * 1000 * 1000};
        nanosleep(&pause, NULL);
    }
    if (status == VW_MOVING || status < 0) VWSetSpeed(0, 0);
    return status == VW_FINISHED || status == VW_STALLED ? 0 : 1;
}

/* A turn on the spot by `deg` (left positive) and its wait. */
static int turn(int deg)
{
    if (VWTurn(deg, TURN_SPEED) != 0) return 1;
    return wait_done(abs(deg) / (double)TURN_SPEED + 2.0);
}

static int straight(int mm)
{
    if (VWStraight(mm, SPEED) != 0) return 1;
    return wait_done(mm / (double)SPEED + 2.0);
}

/* A frame taken after the robot stopped: the first newer one may show it still on its way. */
static int look(unsigned char* rgb)
{
    return CAMGet(rgb) != 0 || CAMGet(rgb) != 0;
}

int main(int argc, char** argv)
{
    double seconds = argc > 1 ? atof(argv[1]) : 30;
    if (seconds <= 0) seconds = 30;
    struct sigaction sa = {0};
    sa.sa_handler = on_signal;
    sigaction(SIGINT, &sa, NULL);
    sigaction(SIGTERM, &sa, NULL);

    static unsigned char rgb[WIDTH * HEIGHT * 3];
    if (CAMInit(0) != 0) return 2; /* 160 x 120; CAM: says why */
    int result = 1;
    double end = now_s() + seconds;
    int searched = 0;
    while (!stop_asked && now_s() < end) {
        double column = 0;
        if (look(rgb) != 0) {
            result = 2;
            break;
        }
        int red = find_red(rgb, &column);
        int front = PSDGet(FRONT_PSD);
        if (red < MIN_RED) {
            /* Nothing red: turn on the spot to search, never forward. */
            printf("searching (%d degrees turned)\n", searched);
            if (turn(SEARCH_DEG) != 0) {
                result = 2;
                break;
            }
            searched += SEARCH_DEG;
            continue;
        }
        searched = 0;
        /* The bearing of the red pixels, left positive, from their column. */
        int bearing = (int)((WIDTH / 2.0 - column) / WIDTH * VIEW_DEG);
        if (bearing > FACING_DEG || bearing < -FACING_DEG) {
            printf("box at %d degrees: turning\n", bearing);
            if (turn(bearing > 45 ? 45 : bearing < -45 ? -45 : bearing) != 0) {
                result = 2;
                break;
            }
            continue;
        }
        if (front < 0) {
            result = 2;
            break;
        }
        if (front <= STOP_MM + NEAR_MM) {
            printf("stopped in front of the box: front sensor %d mm\n", front);
            result = 0;
            break;
        }
        int step = front - STOP_MM;
        if (step > STEP_MM) step = STEP_MM;
        printf("box ahead, front sensor %d mm: %d mm on\n", front, step);
        if (straight(step) != 0) {
            result = 2;
            break;
        }
    }
    /* Every manoeuvre has ended or been stopped by now; one still running (an
     * interrupted wait, a board that did not answer) is stopped. A finished one
     * is left alone: its wheels brake to a standstill by themselves. */
    if (VWStatus() != VW_FINISHED) VWSetSpeed(0, 0);
    CAMRelease();
    if (result == 1) printf("no red box reached within %.0f s\n", seconds);
    return result;
}

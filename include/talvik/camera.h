/* camera.h - the robot's camera: the latest frame as a colour or grey image.
 *
 * CAMInit opens the camera at one of the image sizes (the size kinds of
 * LCDImageSize and IPSetSize) or at the width and height of the HDT file's
 * first CAM entry; CAMGet and CAMGetGray copy the newest frame into the
 * caller's buffer, in the layout the image operations and the display take
 * (colour: 3 bytes a pixel, red, green, blue; grey: 1 byte a pixel, the grey
 * of IPCol2Gray; rows from the top, no padding); CAMRelease closes it.
 *
 * Frames come through GStreamer. The source is one GStreamer description of
 * the camera's source element (optionally followed by the elements that turn
 * a stream into video, such as a depayloader or a parser, but never a sink),
 * taken from, in this order: the source argument of CAMOpen; the environment
 * variable TALVIK_CAMERA_SOURCE when it is set and not empty; the last VIDEO
 * line of the HDT file (`VIDEO v4l2src device=/dev/video0`); "libcamerasrc",
 * the robot's own camera. The module adds the conversion to RGB and the
 * scaling to the chosen size.
 *
 * A capture returns the newest frame and never an older one that waited in a
 * queue: frames that the program does not take are dropped. A capture that
 * gets no new frame within CAMTimeout milliseconds fails; a source that
 * reports an error or ends fails the next capture at once, and every later
 * one until CAMRelease. One camera is open at a time.
 *
 * Results: 0 on success, -1 on failure with one line "CAM: ..." on standard
 * error (GStreamer's reason where it gave one); CAMError returns that line's
 * text (without "CAM: " and the line end) until the next call succeeds.
 * Depends on: GStreamer 1.x (the core library; the base plugins at run time).
 */
#ifndef TALVIK_CAMERA_H
#define TALVIK_CAMERA_H

#ifdef __cplusplus
extern "C" {
#endif
/* Exported from libtalvik.so, which builds with hidden visibility. */
#pragma GCC visibility push(default)

/* CAMInit's size for the HDT file's first CAM entry (its width and height). */
#define CAM_HDT (-1)

extern int CAMWidth;           /* width of the open camera's frames; 0 when closed */
extern int CAMHeight;          /* height of the open camera's frames; 0 when closed */
extern int CAMTimeout;         /* milliseconds CAMGet and CAMGetGray wait for a frame; 1000 at start */
extern long long CAMFrameTime; /* the last captured frame's timestamp, microseconds of
                                  CLOCK_MONOTONIC; 0 when unknown */

/* Opens the named source at size kind 0 to 5, or at the CAM entry's size for CAM_HDT. */
int CAMInit(int size);
/* Opens `source` (NULL: the named source) at width x height (1 to 8192 each). Waits at
 * most 5 s for the first frame, so a source that cannot start fails here. */
int CAMOpen(const char* source, int width, int height);
/* The newest frame: CAMWidth x CAMHeight x 3 bytes into rgb, or CAMWidth x CAMHeight into grey. */
int CAMGet(unsigned char* rgb);
int CAMGetGray(unsigned char* grey);
/* Either of them with its own wait (milliseconds, 0: only a frame that is already there). */
int CAMCapture(unsigned char* image, int grey, int timeoutMs);
/* Closes the camera (0 also when none is open). */
int CAMRelease(void);
/* The last failure's text, "" when the last call succeeded. */
const char* CAMError(void);
/* The source description CAMInit would open (the environment, the HDT file or the default). */
const char* CAMSource(void);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif

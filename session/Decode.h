// Decode hand-off: the compose thread (Jpeg_Compose_Image_Data_Thread, declared in
// session/Threads.h) takes each filled packet slot, copies its JPEG to the staging slot,
// decodes it into the decoded slot (or makes a black picture for a packet without camera
// picture), starts or stops the alarm recording its header asks for (in the stream's order,
// before the frame enters the ring), feeds the recorders' pre-alarm ring, counts the frame, hands
// the picture to the show thread and gives the packet slot back. The stream never waits for the
// show: a picture the show has not taken yet is replaced by the newer one, and while the show holds
// the slot (pacing or drawing) the packet slot is given back at once and the compose thread waits
// for the decoded slot only until the next packet arrives; the frame it holds then is fed to the
// ring and counted without being shown.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/types.h"

// Decodes a JPEG into a 24-bit bottom-up BGR picture at `dst` (rows of width x 3 bytes without
// padding). The picture's size is read first and a picture larger than `capacity` is refused
// before anything is written; greyscale pictures decode to three channels. `width` and
// `height` receive the size from the JPEG header whenever it could be read. 1 on success.
int DecodeJpegImage(const std::uint8_t* jpeg, std::size_t length, std::uint8_t* dst,
                    std::size_t capacity, plat::WORD* width, plat::WORD* height);

// Feeds one frame to the recorders' pre-alarm ring (lock-step with the three recorders), as a
// picture of `width` x `height`. A frame without camera picture brings no bytes of its own
// (`jpeg` and `length` are not read): it is recorded with the last picture of the ring, under
// that picture's length (before any picture, with a black one of the frame's size). Always 1.
int PutFrameToRecordRing(const std::uint8_t* jpeg, std::uint32_t length, std::uint32_t timeMs,
                         bool noImage, plat::WORD width, plat::WORD height);

// The size of the black picture shown for a packet without camera picture.
void NoImagePictureSize(std::uint8_t videoMode, std::uint8_t pictureSize, plat::WORD& width,
                        plat::WORD& height);

// Header-time interval of consecutive pictures: 0 when the previous time is 0, else the
// absolute value of the signed 32-bit difference.
std::int32_t FrameInterval(std::uint32_t previousMs, std::uint32_t currentMs);

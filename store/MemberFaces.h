#pragma once
// The faces members are tagged with, as the face file keeps them:
// "number=face", the last line for a number the one that counts.

#include "MemberStore.h"

#include <string>
#include <string_view>

// The four faces, as the face file keeps them and as the pictures number them.
constexpr int FaceOrdinary = 0; // 普通
constexpr int FaceFriendly = 1; // 友好
constexpr int FaceHostile = 2;  // 敵対
constexpr int FaceDisliked = 3; // 嫌悪
constexpr int FaceCount = 4;

// A face as stored in the face file. Faces other than 0 to 3 (only a file
// written by hand holds them) count as face 0, the ordinary face, for the
// filter and for the picture.
int FaceFromValue(std::string_view value);

// Tags number with face: its first line goes and "number=face" is appended,
// so the tag is the last line for it.
void SetMemberFace(MemberStore& faces, const std::string& number, int face);

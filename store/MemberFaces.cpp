/*
 * Reads face values from the face file and retags a member with a face.
 */
#include "MemberFaces.h"

#include "Text.h"

int FaceFromValue(std::string_view value)
{
    const int face = qx::StrToIntDef(value, 0);
    // Out-of-range values such as 7 or -1 give FaceOrdinary.
    return face >= FaceOrdinary && face < FaceCount ? face : FaceOrdinary;
}

void SetMemberFace(MemberStore& faces, const std::string& number, int face)
{
    const int line = faces.FindName(number);
    if (line != -1)
        faces.RemoveAt(line);
    faces.Append(number + "=" + std::to_string(face));
}

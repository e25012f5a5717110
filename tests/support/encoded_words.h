// Byte strings the encoding tests look for: "写真.jpg", "日本語", and the
// messages' "ファイル名 = ", "コメント域 = " and "画像サイズ = ", each in
// UTF-8, EUC-JP and Shift-JIS, and NEC's own "①ⅰ～" in Shift-JIS, written
// as bytes so that they are the same whatever the source is compiled to.
#pragma once

#include <string>

inline const std::string NAME_UTF8 = "\xe5\x86\x99\xe7\x9c\x9f.jpg";
inline const std::string NAME_EUC = "\xbc\xcc\xbf\xbf.jpg";
inline const std::string NAME_SJIS = "\x8e\xca\x90\x5e.jpg";
inline const std::string WORDS_UTF8 = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e";
inline const std::string WORDS_EUC = "\xc6\xfc\xcb\xdc\xb8\xec";
inline const std::string WORDS_SJIS = "\x93\xfa\x96\x7b\x8c\xea";
inline const std::string NAME_LEAD_UTF8 = "\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab\xe5\x90\x8d = ";
inline const std::string NAME_LEAD_EUC = "\xa5\xd5\xa5\xa1\xa5\xa4\xa5\xeb\xcc\xbe = ";
inline const std::string NAME_LEAD_SJIS = "\x83\x74\x83\x40\x83\x43\x83\x8b\x96\xbc = ";
inline const std::string COMMENT_LEAD_UTF8 = "\xe3\x82\xb3\xe3\x83\xa1\xe3\x83\xb3\xe3\x83\x88\xe5\x9f\x9f = ";
inline const std::string COMMENT_LEAD_EUC = "\xa5\xb3\xa5\xe1\xa5\xf3\xa5\xc8\xb0\xe8 = ";
inline const std::string COMMENT_LEAD_SJIS = "\x83\x52\x83\x81\x83\x93\x83\x67\x88\xe6 = ";
inline const std::string SIZE_LEAD_UTF8 = "\xe7\x94\xbb\xe5\x83\x8f\xe3\x82\xb5\xe3\x82\xa4\xe3\x82\xba = ";
inline const std::string SIZE_LEAD_EUC = "\xb2\xe8\xc1\xfc\xa5\xb5\xa5\xa4\xa5\xba = ";
inline const std::string SIZE_LEAD_SJIS = "\x89\xe6\x91\x9c\x83\x54\x83\x43\x83\x59 = ";
inline const std::string NEC_SJIS = "\x87\x40\xee\xef\x81\x60";

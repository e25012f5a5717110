// The capture tool as a user runs it: the viewer's output and exit code
// unchanged, a PNG only when the board was switched on, and no partial
// file when the PNG cannot be written.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>

#include "fixtures.h"
#include "jpeg_builder.h"
#include "picture_support.h"
#include "headless/platform_record.h"
#include "viewer_run.h"
#include "run_process.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

int count_lines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

struct fixture_files {
    std::string dir;
    fixture_files() : dir(make_temp_dir("shot")) {
        const bytes colour = read_file(make_jpeg(dir, "colour", make_test_image(96, 64), {"-sample", "2x2"}));
        EXPECT_FALSE(colour.empty());
        // Cut inside the entropy-coded data: decoding fails part way down.
        write_file(dir + "/cut.jpg", bytes(colour.begin(), colour.begin() + static_cast<long>(colour.size() * 2 / 3)));
        make_jpeg(dir, "grey", make_test_image(32, 32), {"-grayscale"});
        bytes bad_frame = colour;
        for (size_t i = 0; i + 1 < bad_frame.size(); ++i)
            if (bad_frame[i] == 0xFF && bad_frame[i + 1] == 0xC0) {
                bad_frame[i + 4] = 12;  // sample precision 12: not baseline
                break;
            }
        write_file(dir + "/badsof.jpg", bad_frame);
    }
};

TEST(CaptureTool, SameStandardOutputAndExitCodeAsTheViewer) {
    fixture_files f;
    const std::vector<std::vector<std::string>> runs = {
        {},
        {"-?"},
        {"-m4", "colour.jpg"},
        {"missing.jpg"},
        {"colour"},
        {"-i2", "-m0", "colour.jpg"},
        {"-i3", "-m8", "colour.jpg"},
        {"-i0", "-m2", "colour.jpg"},
        {"-i5", "cut.jpg"},
        {"-i2", "grey.jpg"},
        {"-i0", "badsof.jpg"},
    };
    for (const auto& args : runs) {
        std::string name;
        for (const auto& a : args) name += a + " ";
        SCOPED_TRACE(name);
        process_result viewer = run_process(MIRANO_EXE, args, "\x1b", f.dir);
        std::vector<std::string> shot_args{"out.png"};
        shot_args.insert(shot_args.end(), args.begin(), args.end());
        process_result shot = run_process(MIRANO_SHOT_EXE, shot_args, "", f.dir);
        EXPECT_EQ(shot.out, viewer.out);
        EXPECT_EQ(shot.exit_code, viewer.exit_code);
        EXPECT_FALSE(viewer.out.empty());
        fs::remove(f.dir + "/out.png");
    }
}

TEST(CaptureTool, NoFileAndOneLineNoteWhenTheBoardNeverSwitchedOn) {
    fixture_files f;
    const struct {
        const char* name;
        std::vector<std::string> args;
        int exit_code;
    } cases[] = {
        {"usage", {}, 1},
        {"file that cannot be opened", {"missing.jpg"}, 2},
        {"grey file: not interleaved", {"grey.jpg"}, -1},
        {"frame header refused, info level 0", {"-i0", "badsof.jpg"}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"out.png"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const std::vector<std::string> before = entries(f.dir);
        process_result shot = run_process(MIRANO_SHOT_EXE, args, "", f.dir);
        if (c.exit_code >= 0) {
            EXPECT_EQ(shot.exit_code, c.exit_code);
        }
        EXPECT_EQ(entries(f.dir), before);  // no PNG, no temporary file
        EXPECT_EQ(count_lines(shot.err), 1) << shot.err;
        EXPECT_EQ(shot.err.back(), '\n');
    }
}

TEST(CaptureTool, ForgottenOutputNameIsAUsageErrorNotAFileNamedLikeAnOption) {
    fixture_files f;
    const std::vector<std::string> before = entries(f.dir);
    process_result shot = run_process(MIRANO_SHOT_EXE, {"-m0", "colour.jpg"}, "", f.dir);
    EXPECT_EQ(shot.exit_code, 2);
    EXPECT_EQ(shot.out, "");
    EXPECT_EQ(count_lines(shot.err), 1) << shot.err;
    EXPECT_EQ(entries(f.dir), before);
}

TEST(CaptureTool, DecodingErrorStillSavesWhatTheBoardShows) {
    fixture_files f;
    process_result shot = run_process(MIRANO_SHOT_EXE, {"out.png", "-m0", "cut.jpg"}, "", f.dir);
    EXPECT_EQ(shot.exit_code, 3);
    EXPECT_EQ(shot.err, "");
    rgb_image png;
    ASSERT_TRUE(read_png(f.dir + "/out.png", &png));

    // The same run in process leaves the same picture on the board.
    const fs::path here = fs::current_path();
    fs::current_path(f.dir);
    record_platform_reset();
    EXPECT_EQ(record_platform_run({"-i0", "-m0", "cut.jpg"}), 3);
    fs::current_path(here);
    EXPECT_TRUE(png.pixels == board_picture());

    // Its top rows are the picture, its bottom rows black: a partial picture.
    rgb_image full;
    ASSERT_TRUE(decode_with_djpeg(f.dir + "/colour.jpg", &full));
    const difference top = compare(png.pixels, placed(rgb_image{96, 16, std::vector<uint8_t>(full.pixels.begin(), full.pixels.begin() + 96 * 16 * 3)},
                                                      place(96, 0, 1)));
    EXPECT_LE(top.max_diff, 4);
    const size_t last_row = (static_cast<size_t>(63) * SCREEN_WIDTH + 272) * 3;
    EXPECT_EQ(png.pixels[last_row] + png.pixels[last_row + 1] + png.pixels[last_row + 2], 0);
}

TEST(CaptureTool, UnwritablePictureIsAnErrorAndLeavesNoFile) {
    fixture_files f;
    fs::create_directory(f.dir + "/taken.png");
    const struct {
        const char* name;
        const char* out;
    } cases[] = {
        {"missing directory", "nodir/out.png"},
        {"a directory of that name", "taken.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> before = entries(f.dir);
        process_result shot = run_process(MIRANO_SHOT_EXE, {c.out, "-i0", "colour.jpg"}, "", f.dir);
        EXPECT_NE(shot.exit_code, 0);
        EXPECT_NE(shot.err.find(c.out), std::string::npos) << shot.err;
        EXPECT_EQ(count_lines(shot.err), 1) << shot.err;
        EXPECT_EQ(entries(f.dir), before);
        EXPECT_TRUE(fs::is_empty(f.dir + "/taken.png"));
        // The viewer's own output is all there.
        EXPECT_NE(shot.out.find("colour.jpg"), std::string::npos);
    }
}

// Without libpng no picture can be made: the one line says so, and no file
// is left behind.
TEST(CaptureTool, MissingLibpngIsNamedAsTheReason) {
    fixture_files f;
    const std::vector<std::string> before = entries(f.dir);
    process_setup setup;
    // The sanitizers' runtime would otherwise insist on being loaded first.
    setup.environment = {std::string("LD_PRELOAD=") + PNG_HIDDEN_LIBRARY, "ASAN_OPTIONS=verify_asan_link_order=0"};
    process_result shot = run_process(MIRANO_SHOT_EXE, {"nl.png", "-i0", "colour.jpg"}, "", f.dir, 60, setup);
    EXPECT_EQ(shot.exit_code, 5);
    EXPECT_NE(shot.err.find("cannot write nl.png: libpng is missing"), std::string::npos) << shot.err;
    EXPECT_NE(shot.err.find("libpng16-hidden-by-the-test.so.16"), std::string::npos) << shot.err;
    EXPECT_EQ(count_lines(shot.err), 1) << shot.err;
    EXPECT_EQ(entries(f.dir), before);
    EXPECT_NE(shot.out.find("colour.jpg"), std::string::npos);
}

// A new picture gets the permissions of any file the user creates; one
// that replaces a file keeps that file's read, write and execute bits, also
// through a link, and none of its special bits.
TEST(CaptureTool, PermissionsOfTheSavedPicture) {
    fixture_files f;
    const mode_t mask = umask(0);
    umask(mask);
    const struct {
        const char* name;
        const char* out;
        int old_mode;        // the file there before, or -1: none
        const char* written;  // the file that gets the picture
        mode_t expected;
    } cases[] = {
        {"new file", "new.png", -1, "new.png", static_cast<mode_t>(0666 & ~mask)},
        {"old file 0640", "group.png", 0640, "group.png", 0640},
        {"old file 0604", "odd.png", 0604, "odd.png", 0604},
        {"old file 0600 through a link", "to_private", 0600, "private.png", 0600},
        // A picture is no program: the setuid, setgid and sticky bits go.
        {"old file 04755, setuid", "setuid.png", 04755, "setuid.png", 0755},
        {"old file 02750, setgid", "setgid.png", 02750, "setgid.png", 0750},
        {"old file 01644, sticky", "sticky.png", 01644, "sticky.png", 0644},
        {"old file 07777, all three", "all.png", 07777, "all.png", 0777},
    };
    fs::create_symlink("private.png", f.dir + "/to_private");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string written = f.dir + "/" + c.written;
        if (c.old_mode >= 0) {
            ASSERT_TRUE(write_file(written, bytes{'o', 'l', 'd'}));
            ASSERT_EQ(chmod(written.c_str(), static_cast<mode_t>(c.old_mode)), 0);
        }
        process_result shot = run_process(MIRANO_SHOT_EXE, {c.out, "-i0", "colour.jpg"}, "", f.dir);
        ASSERT_EQ(shot.exit_code, 0) << shot.err;
        rgb_image png;
        EXPECT_TRUE(read_png(written, &png));
        struct stat info {};
        ASSERT_EQ(stat(written.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.expected);
    }
}

// OUT names something other than a regular file: a symbolic link is written
// through to the file it leads to and stays a link; anything else is left
// as it is, with a one-line message and exit code 5.
TEST(CaptureTool, OutputThatIsNotARegularFile) {
    fixture_files f;
    const std::string d = f.dir;
    ASSERT_TRUE(write_file(d + "/old.png", bytes{'o', 'l', 'd'}));
    fs::create_directory(d + "/pictures");
    fs::create_directory(d + "/links");
    fs::create_symlink("old.png", d + "/to_old");
    fs::create_symlink("made.png", d + "/to_new");
    fs::create_symlink("../pictures/far.png", d + "/links/relative");
    fs::create_directory(d + "/empty");
    fs::create_symlink("empty", d + "/to_dir");
    fs::create_symlink("loop_b", d + "/loop_a");
    fs::create_symlink("loop_a", d + "/loop_b");
    ASSERT_EQ(mkfifo((d + "/pipe").c_str(), 0644), 0);
    // A device node of our own (needs root): the same kind of node as /dev/null.
    const bool device = mknod((d + "/device").c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0;
    const struct {
        const char* name;
        const char* out;
        const char* written;  // the file that gets the picture, or nullptr: refused
    } cases[] = {
        {"link to an old picture", "to_old", "old.png"},
        {"link to a file not there yet", "to_new", "made.png"},
        {"relative link in another folder", "links/relative", "pictures/far.png"},
        {"named pipe", "pipe", nullptr},
        {"device", "device", nullptr},
        {"link to a directory", "to_dir", nullptr},
        {"link loop", "loop_a", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.out) == "device" && !device) continue;
        const fs::file_type type = fs::symlink_status(d + "/" + c.out).type();
        const std::vector<std::string> before = entries(d);
        process_result shot = run_process(MIRANO_SHOT_EXE, {c.out, "-i0", "colour.jpg"}, "", d);
        EXPECT_EQ(fs::symlink_status(d + "/" + c.out).type(), type);  // the name still names what it did
        if (c.written != nullptr) {
            EXPECT_EQ(shot.exit_code, 0) << shot.err;
            rgb_image png;
            EXPECT_TRUE(read_png(d + "/" + c.written, &png));
        } else {
            EXPECT_EQ(shot.exit_code, 5);
            EXPECT_NE(shot.err.find(c.out), std::string::npos) << shot.err;
            EXPECT_EQ(count_lines(shot.err), 1) << shot.err;
            EXPECT_EQ(entries(d), before);
            EXPECT_TRUE(fs::is_empty(d + "/empty"));
        }
    }
}

}  // namespace

#pragma once
// The libjpeg error manager shared by the encoder and the header reader. A fatal error jumps back
// to the setjmp of the function that drives libjpeg instead of ending the process; warnings are
// not printed but recorded by their message code. That function must own nothing that needs a
// destructor: its caller owns every resource.

#include <bitset>
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include <jerror.h>

struct JpegErrorTrap {
    jpeg_error_mgr manager{};  // first, so libjpeg's err pointer is also a pointer to the trap
    std::jmp_buf jump{};
    std::bitset<JMSG_LASTMSGCODE> warnings;  // the codes of the warnings libjpeg has given
};

// Fills trap.manager with libjpeg's defaults plus the jump, and returns it for cinfo.err.
inline jpeg_error_mgr* install_error_trap(JpegErrorTrap& trap)
{
    jpeg_std_error(&trap.manager);
    trap.manager.error_exit = [](j_common_ptr cinfo) {
        std::longjmp(reinterpret_cast<JpegErrorTrap*>(cinfo->err)->jump, 1);
    };
    trap.manager.output_message = [](j_common_ptr) {};
    // Trace messages (a level of 0 and above) say nothing about the data and are left out.
    trap.manager.emit_message = [](j_common_ptr cinfo, int level) {
        const int code = cinfo->err->msg_code;
        if (level >= 0 || code < 0 || code >= JMSG_LASTMSGCODE)
            return;
        reinterpret_cast<JpegErrorTrap*>(cinfo->err)->warnings.set(std::size_t(code));
        ++cinfo->err->num_warnings;
    };
    return &trap.manager;
}

// A decompressor with its error trap, destroyed with it once created. The functions that drive
// it set the jump and create it (setting created) themselves.
struct JpegDecompressor {
    jpeg_decompress_struct info{};
    JpegErrorTrap trap;
    jpeg_progress_mgr progress{};  // for a caller that watches the decoding
    bool created{false};

    JpegDecompressor() = default;
    JpegDecompressor(const JpegDecompressor&) = delete;
    JpegDecompressor& operator=(const JpegDecompressor&) = delete;
    ~JpegDecompressor()
    {
        if (created)
            jpeg_destroy_decompress(&info);
    }
};

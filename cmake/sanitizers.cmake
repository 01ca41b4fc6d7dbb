# -DOVK_SANITIZE=address,undefined builds everything with those sanitizers.
if(OVK_SANITIZE)
  add_compile_options(-fsanitize=${OVK_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${OVK_SANITIZE})
endif()

-- The links of a guide as an HTML page of the Windows zip, where the readme (docs/windows.md) is
-- README.html and every other guide docs\NAME.html: a link to a guide goes to its page, the README
-- of the source is the zip's readme, and a link to a file of the source, which the zip does not
-- hold, is left as its text. KEVU_PAGE_FOLDER is the folder of the page being made: "" or "docs".
local folder = os.getenv("KEVU_PAGE_FOLDER") or ""

local function zip_path(name)
  if name == "windows" or name == "README" then
    return "README.html"
  end
  return "docs/" .. name .. ".html"
end

function Link(link)
  local target = link.target
  if target:match("^%a[%w+.-]*:") or target:match("^#") then
    return nil
  end
  local name, anchor = target:match("([%w_-]+)%.md(#?[%w_-]*)$")
  if not name then
    return link.content
  end
  local path = zip_path(name)
  if folder == "docs" then
    path = path:match("^docs/(.*)$") or ("../" .. path)
  end
  link.target = path .. anchor
  return link
end
